/*
 * Runs check_for_release against one local HTTPS test server that is started once for the suite
 * and filled with a few manifest files. Each test builds a CheckRequest through check(), which
 * points the single endpoint at the server, fixes the running version at 0.1.32 and uses the
 * server's transport, then asserts on the outcome's kind and message. The cases cover a newer
 * release, an equal version, error statuses, non-JSON and incomplete manifests, redirect limits,
 * nesting depth, protocol and certificate rules, a time-out, and endpoint template expansion.
 */
#include <gtest/gtest.h>

#include "qor/json_input.hpp"
#include "qor/update/check.hpp"
#include "test_support.hpp"

using namespace qor::update;
using namespace qor::update::testing;
using namespace std::chrono_literals;
using Kind = CheckOutcome::Kind;

namespace {

class Check : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // server_ is created here and deleted in TearDownTestSuite, so every test shares it, and files
    // that one test adds with put() stay in place for the tests after it.
    server_ = new HttpsServer;
    // The version carries a leading "v" and the top-level bytes is 10; the tests expect "0.2.0"
    // and a declared size of 10.
    server_->put("newer.json", R"({"version":"v0.2.0","bytes":10,"platforms":{"windows-x86_64":
      {"url":"https://updates.qor.test/downloads/windows/ok/a-update.nsis.exe","signature":"c2ln"}}})");
    // Flat form with the same version as current_version, so it must give nothing_newer even
    // though url and signature are present.
    server_->put("same.json", R"({"version":"0.1.32","url":"https://x.test/","signature":"s"})");
    server_->put("garbage.json", "<html>");
    // Has no signature, so the Outcomes test expects a failure with the signature message.
    server_->put("invalid.json", R"({"version":"0.2.0","url":"https://x.test/"})");
  }
  static void TearDownTestSuite() { delete server_; }

  // The 5000ms default is lowered to 200ms only by the slow-endpoint case.
  static CheckOutcome check(const std::string& path, std::chrono::milliseconds timeout = 5000ms) {
    CheckRequest r;
    r.endpoints = {HttpsServer::url(path)};
    r.timeout = timeout;
    r.current_version = "0.1.32";
    // The server's transport carries its CA file and the mapping of the test host to the local
    // port; without it the test host would not reach this server.
    r.transport = server_->transport();
    return check_for_release(r);
  }

  static HttpsServer* server_;
};
HttpsServer* Check::server_ = nullptr;

}  // namespace

TEST_F(Check, OffersANewerReleaseFollowingRedirects) {
  // Both paths must give the same release; the redirect path with 10 is expected to succeed, while
  // the one with 11 in Outcomes is expected to fail.
  for (const char* path : {"/m/newer.json", "/redirect/10/newer.json"}) {
    auto outcome = check(path);
    ASSERT_EQ(outcome.kind, Kind::release) << path << ": " << outcome.message;
    EXPECT_EQ(outcome.release->version, "0.2.0");
    EXPECT_EQ(outcome.release->url, "https://updates.qor.test/downloads/windows/ok/a-update.nsis.exe");
    // declared_size reads the top-level bytes from the raw manifest that the release keeps.
    EXPECT_EQ(declared_size(outcome.release->raw).value, 10u);
  }
}

TEST_F(Check, Outcomes) {
  const struct {
    const char* path;
    Kind kind;
  } cases[] = {
      {"/m/same.json", Kind::nothing_newer},  {"/status/204", Kind::nothing_newer},
      {"/status/404", Kind::failure},         {"/status/500", Kind::failure},
      {"/m/garbage.json", Kind::failure},     {"/m/invalid.json", Kind::failure},
      {"/redirect/11/newer.json", Kind::failure},
  };
  // Only the kind is checked here; the one message that is pinned is checked on the next line.
  for (const auto& c : cases) EXPECT_EQ(check(c.path).kind, c.kind) << c.path;
  EXPECT_EQ(check("/m/invalid.json").message, "the `signature` field was not set on the updater response");
}

// A newer release whose ignored member "extra" nests `depth` levels below
// the manifest object: the document's depth is depth + 1.
std::string nested_manifest(std::size_t depth) {
  // For example, depth 2 gives "extra":[[]], so the whole document nests 3 levels.
  return R"({"version":"0.2.0","bytes":10,"url":"https://updates.qor.test/downloads/windows/a-update.nsis.exe",)"
         R"("signature":"c2ln","extra":)" +
         std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST_F(Check, DeeplyNestedManifestsAreRefusedNotFollowed) {
  // A depth of limit - 1 makes the document exactly kMaxDepth deep and is accepted; a depth of
  // limit makes it one level deeper and is refused.
  const std::size_t limit = qor::json_input::kMaxDepth;
  const struct {
    std::size_t depth;
    Kind kind;
  } cases[] = {
      {limit - 1, Kind::release},  // the manifest at the limit
      {limit, Kind::failure},      // one level over
      {1'000'000, Kind::failure},  // 2 MB, within the size bound
  };
  for (const auto& c : cases) {
    const std::string name = "nested-" + std::to_string(c.depth) + ".json";
    server_->put(name, nested_manifest(c.depth));
    const auto outcome = check("/m/" + name);
    ASSERT_EQ(outcome.kind, c.kind) << c.depth << ": " << outcome.message;
    if (c.kind == Kind::release) {
      // The release keeps the whole manifest, and it can be copied.
      const auto copy = outcome.release->raw;
      EXPECT_EQ(copy, outcome.release->raw);
    } else {
      EXPECT_EQ(outcome.message, "the update response is not JSON or is nested too deeply");
    }
  }
}

TEST_F(Check, TransportRulesAndTimeOut) {
  // Plain http with no transport set is expected to be a setup_failure, not a failure.
  CheckRequest insecure;
  insecure.endpoints = {"http://updates.qor.test/m/newer.json"};
  insecure.current_version = "0.1.32";
  auto outcome = check_for_release(insecure);
  EXPECT_EQ(outcome.kind, Kind::setup_failure);
  EXPECT_EQ(outcome.message, "The configured updater endpoint must use a secure protocol like `https`.");

  // A server certificate that the trusted roots do not vouch for.
  CheckRequest untrusted;
  untrusted.endpoints = {HttpsServer::url("/m/newer.json")};
  untrusted.current_version = "0.1.32";
  untrusted.transport = server_->transport();
  // Only ca_file changes and connect_to still reaches the test server, so the failure can come
  // only from the certificate check.
  untrusted.transport.ca_file = "/etc/ssl/certs/ca-certificates.crt";
  EXPECT_EQ(check_for_release(untrusted).kind, Kind::failure);

  // The endpoint answers after 0.5 s, past the time-out.
  EXPECT_EQ(check("/m/slow/newer.json", 200ms).kind, Kind::failure);
}

TEST(CheckEndpoint, ExpandsTemplateMarkers) {
  // The markers are expanded both in braces and in percent-encoded form; a URL without markers is
  // returned unchanged.
  EXPECT_EQ(expand_endpoint("https://h/{{target}}-{{arch}}/%7B%7Bcurrent_version%7D%7D.json", "0.1.32"),
            "https://h/windows-x86_64/0.1.32.json");
  EXPECT_EQ(expand_endpoint("https://h/desktop-updates/windows-x86_64.json", "0.1.32"),
            "https://h/desktop-updates/windows-x86_64.json");
}
