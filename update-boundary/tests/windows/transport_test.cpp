// The update client's Windows transport (WinHTTP), the libsodium build and
// the bounded download under wine, against the loopback server of run.sh.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include "qor/update/check.hpp"
#include "qor/update/download.hpp"
#include "qor/update/manifest.hpp"
#include "qor/update/minisign.hpp"

using namespace qor::update;
using namespace std::chrono_literals;
using Kind = CheckOutcome::Kind;

namespace {

// An unset variable becomes an empty string, so callers can build paths and test for a missing
// run.sh setup without null checks.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A missing file reads as an empty string, not an error, and then shows up as a content or
// signature mismatch.
std::string read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes manifests into QOR_TEST_FILES, and the checks below fetch them by the same names.
void write(const std::string& name, const std::string& text) {
  std::ofstream(env("QOR_TEST_FILES") + "/" + name, std::ios::binary) << text;
}

// Keys and signatures come from QOR_TEST_DIR, not from the written files' directory.
std::string fixture(const char* name) { return read(env("QOR_TEST_DIR") + "/" + name); }

// Proxy and CA both come from run.sh. Clearing ca_file later keeps the same route but trusts only
// the system roots.
Transport test_transport() {
  Transport t;
  t.proxy = env("QOR_TEST_PROXY");
  t.ca_file = env("QOR_TEST_CA");
  return t;
}

std::string url(const std::string& path) { return "https://updates.qor.test" + path; }

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The proxy variable shows that run.sh prepared the environment. Without it every later test
    // would fail for unrelated reasons.
    ASSERT_FALSE(env("QOR_TEST_PROXY").empty()) << "run through tests/windows/run.sh";
    // Declares v0.2.0 and 10 bytes. The outcome test expects the version without the leading v and
    // declared_size to read 10.
    write("newer.json", R"({"version":"v0.2.0","bytes":10,"platforms":{"windows-x86_64":
      {"url":"https://updates.qor.test/downloads/windows/ok/a-update.nsis.exe","signature":"c2ln"}}})");
    // Its version equals current_version 0.1.32, so it must report nothing newer. garbage.json is
    // not JSON at all.
    write("same.json", R"({"version":"0.1.32","url":"https://x.test/","signature":"s"})");
    write("garbage.json", "<html>");
  }
};
// Registration at namespace scope happens before main, so SetUp writes the manifests before any
// test runs.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new Environment);

// Each check uses a single endpoint and current version 0.1.32. The transport and timeout can be
// replaced per case.
CheckOutcome check(const std::string& endpoint, Transport transport = test_transport(),
                   std::chrono::milliseconds timeout = 5000ms) {
  CheckRequest r;
  r.endpoints = {endpoint};
  r.timeout = timeout;
  r.current_version = "0.1.32";
  r.transport = std::move(transport);
  return check_for_release(r);
}

}  // namespace

// Ten redirects must still reach the manifest and eleven must fail. A 204 means nothing newer,
// while 404 and non-JSON bodies are failures.
TEST(WinCheck, Outcomes) {
  const struct {
    const char* path;
    Kind kind;
  } cases[] = {
      {"/m/newer.json", Kind::release},          {"/redirect/10/newer.json", Kind::release},
      {"/m/same.json", Kind::nothing_newer},     {"/status/204", Kind::nothing_newer},
      {"/status/404", Kind::failure},            {"/m/garbage.json", Kind::failure},
      {"/redirect/11/newer.json", Kind::failure},
  };
  for (const auto& c : cases) {
    const auto outcome = check(url(c.path));
    EXPECT_EQ(outcome.kind, c.kind) << c.path << ": " << outcome.message;
    // Fields are checked only when a release arrived, so a wrong kind does not also dereference an
    // empty release.
    if (c.kind == Kind::release && outcome.release) {
      EXPECT_EQ(outcome.release->version, "0.2.0");
      EXPECT_EQ(declared_size(outcome.release->raw).value, 10u);
    }
  }
}

TEST(WinCheck, RefusesWhatIsNotTrustedHttps) {
  // The test root is not among the system's roots: the same server is refused.
  Transport system_roots = test_transport();
  // Only the CA changes, so the failure is due to trust alone.
  system_roots.ca_file.clear();
  EXPECT_EQ(check(url("/m/newer.json"), system_roots).kind, Kind::failure);
  // Plain http is refused before any request.
  EXPECT_EQ(check("http://updates.qor.test/m/newer.json").kind, Kind::setup_failure);
  // A server that answers too late.
  const auto start = std::chrono::steady_clock::now();
  // A 200 ms limit against a slow path. The 2 s bound shows that the timeout ends the wait, not
  // the server's delay.
  EXPECT_EQ(check(url("/m/slow/newer.json"), test_transport(), 200ms).kind, Kind::failure);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(WinSignature, VerifiesWithTheTestKey) {
  const std::string installer = read(env("QOR_TEST_FILES") + "/app-update.nsis.exe");
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(installer.data()), installer.size());
  const std::string key = fixture("key.b64");
  // Both signature formats made with the same key verify.
  EXPECT_EQ(minisign::verify(bytes, fixture("sig-prehashed.b64"), key), minisign::Outcome::verified);
  EXPECT_EQ(minisign::verify(bytes, fixture("sig-legacy.b64"), key), minisign::Outcome::verified);
  // A signature by another key is told apart as key_mismatch, not invalid.
  EXPECT_EQ(minisign::verify(bytes, fixture("sig-other.b64"), key), minisign::Outcome::key_mismatch);
  std::string altered = installer;
  // Flipping the low bit of the last byte shows that the whole file is covered by the signature.
  altered.back() ^= 0x01;
  const std::span<const std::uint8_t> other(reinterpret_cast<const std::uint8_t*>(altered.data()), altered.size());
  EXPECT_EQ(minisign::verify(other, fixture("sig-prehashed.b64"), key), minisign::Outcome::invalid);
}

namespace {

class WinDownload : public ::testing::Test {
 protected:
  DownloadRequest request(const std::string& scenario, const char* signature = "sig-prehashed.b64") {
    DownloadRequest r;
    r.url = url("/downloads/windows/" + scenario + "/app-update.nsis.exe");
    r.service_host = "updates.qor.test";
    r.signature = fixture(signature);
    r.public_key = fixture("key.b64");
    r.declared_size = installer_.size();
    r.generation = 5;
    r.shared_generation = &generation_;
    // Each request gets its own cancel watch, which the cancel test keeps a handle to.
    r.cancel = std::make_shared<CancelWatch>();
    // In the cancel test the download runs on another thread, so events are recorded under the
    // mutex, and event_count reads them the same way.
    r.progress = [this](std::uint64_t received, std::uint64_t total) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(received, total);
    };
    r.transport = test_transport();
    // request_limit below shortens the second value and overall_limit the third.
    r.timeouts = {2000ms, 20000ms, 20000ms};
    return r;
  }
  std::size_t event_count() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

  // Expected content. Its size is also the declared size of every request.
  const std::string installer_ = read(env("QOR_TEST_FILES") + "/app-update.nsis.exe");
  std::atomic<std::uint64_t> generation_{5};
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> events_;
};

}  // namespace

TEST_F(WinDownload, FetchesVerifiesAndReportsProgress) {
  const std::pair<const char*, const char*> cases[] = {
      {"ok", "sig-prehashed.b64"},
      {"ok", "sig-legacy.b64"},
      {"extra", "sig-prehashed.b64"},  // bytes after the stated length are never taken
  };
  for (const auto& [scenario, signature] : cases) {
    events_.clear();
    auto result = bounded_download(request(scenario, signature));
    ASSERT_TRUE(result.ok()) << scenario << " " << signature << ": " << to_string(result.failure) << " "
                             << result.detail;
    EXPECT_EQ(std::string(result.bytes.begin(), result.bytes.end()), installer_);
    ASSERT_FALSE(events_.empty());
    std::uint64_t last = 0;
    for (const auto& [received, total] : events_) {
      // Progress must grow strictly, always report the full size as total, and end exactly at it.
      EXPECT_GT(received, last);
      EXPECT_EQ(total, installer_.size());
      last = received;
    }
    EXPECT_EQ(last, installer_.size());
  }
}

TEST_F(WinDownload, RefusesAnswersThatAreNotExactlyTheSignedFile) {
  const struct {
    const char* scenario;
    const char* signature;
    DownloadFailure failure;
    // True where body bytes arrive before the refusal. For the others no progress event may fire,
    // so the refusal comes from status or headers alone.
    bool body_read;
  } cases[] = {
      {"s206", "sig-prehashed.b64", DownloadFailure::transport, false},
      {"s204", "sig-prehashed.b64", DownloadFailure::transport, false},
      {"s301", "sig-prehashed.b64", DownloadFailure::transport, false},  // never followed
      {"chunked", "sig-prehashed.b64", DownloadFailure::size_violation, false},
      {"lenplus1", "sig-prehashed.b64", DownloadFailure::size_violation, false},
      {"lenminus1", "sig-prehashed.b64", DownloadFailure::size_violation, false},
      {"gzip", "sig-prehashed.b64", DownloadFailure::size_violation, false},
      {"short", "sig-prehashed.b64", DownloadFailure::size_violation, true},
      {"ok", "sig-other.b64", DownloadFailure::signature, true},
  };
  for (const auto& c : cases) {
    events_.clear();
    auto result = bounded_download(request(c.scenario, c.signature));
    EXPECT_EQ(result.failure, c.failure) << c.scenario << ": " << result.detail;
    // No bytes are handed back on any failure, even after part of the body was read.
    EXPECT_TRUE(result.bytes.empty());
    if (!c.body_read) {
      EXPECT_TRUE(events_.empty()) << c.scenario;
    }
  }
  // The system's roots do not know the test root.
  auto system_roots = request("ok");
  // Same server, with only the test CA dropped.
  system_roots.transport.ca_file.clear();
  EXPECT_EQ(bounded_download(system_roots).failure, DownloadFailure::transport);
}

TEST_F(WinDownload, CancelAndTimeOutsEndAWaitAtOnce) {
  auto r = request("stall");
  auto cancel = r.cancel;
  auto running = std::async(std::launch::async, [&] { return bounded_download(r); });
  const auto wait_until = std::chrono::steady_clock::now() + 10s;
  while (event_count() == 0 && std::chrono::steady_clock::now() < wait_until) std::this_thread::sleep_for(5ms);
  // A progress event proves the body had started before the stall.
  ASSERT_GT(event_count(), 0u) << "the server sent no body";
  std::this_thread::sleep_for(200ms);  // the download now waits for a piece that never comes
  const auto start = std::chrono::steady_clock::now();
  // Cancelling from this thread must wake the blocked read within a second, far below the 20 s
  // limits.
  cancel->cancel();
  ASSERT_EQ(running.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(running.get().failure, DownloadFailure::cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

  auto request_limit = request("stall");
  // Against stall the shortened second limit must end the wait, and against stallhead the
  // shortened third limit must. Each must report timeout within 3 s.
  request_limit.timeouts = {2000ms, 500ms, 20000ms};
  auto overall_limit = request("stallhead");
  overall_limit.timeouts = {2000ms, 20000ms, 500ms};
  for (auto* limited : {&request_limit, &overall_limit}) {
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(bounded_download(*limited).failure, DownloadFailure::timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
  }
}
