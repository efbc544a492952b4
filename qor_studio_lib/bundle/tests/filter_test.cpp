// The web-resource filter that pins and locks down the CAD-preview worker.
#include <gtest/gtest.h>

#include <string>

#include "bundle/app_scheme.hpp"
#include "bundle/worker_filter.hpp"
#include "test_table.hpp"

namespace qor::bundle {
namespace {

constexpr std::string_view kPolicy = "default-src 'self'";
// This is the one address the filter accepts: a "qor" scheme, "localhost" authority, the worker
// path and no query, requested with GET.
const std::string kWorkerUri = "qor://localhost/cad-preview/occt-0.0.23/worker.js";

std::string changed_worker() {
  std::string copy(pinned_worker());
  // Flipping one bit in the middle keeps the length, so a refusal shows the filter compares
  // content, not just size.
  copy[copy.size() / 2] ^= 1;  // same length, one bit off
  return copy;
}

testing::TestTable& bundle_with(const std::string& worker) {
  // Tables are cached per worker body in a static map, so each distinct copy is built once.
  // Because std::map nodes never move, the returned reference stays valid across tests.
  static std::map<std::string, testing::TestTable> tables;
  auto it = tables.find(worker);
  if (it == tables.end()) {
    it = tables
             .emplace(worker, testing::TestTable{{"/index.html", "<!doctype html>"},
                                                 {std::string(kWorkerPath), worker},
                                                 {"/cad-preview/occt-0.0.23/copy.js", std::string(pinned_worker())}})
             .first;
  }
  return it->second;
}

// An ASSERT failure here returns only from this helper; the calling test keeps running.
void expect_lockdown_headers(const Response& r, std::string_view policy) {
  const std::string* csp = find_header(r, "Content-Security-Policy");
  ASSERT_NE(csp, nullptr);
  EXPECT_EQ(*csp, policy);
  ASSERT_NE(find_header(r, "X-Content-Type-Options"), nullptr);
  EXPECT_EQ(*find_header(r, "X-Content-Type-Options"), "nosniff");
  ASSERT_NE(find_header(r, "Referrer-Policy"), nullptr);
  EXPECT_EQ(*find_header(r, "Referrer-Policy"), "no-referrer");
  ASSERT_NE(find_header(r, "Cache-Control"), nullptr);
  EXPECT_EQ(*find_header(r, "Cache-Control"), "no-store");
}

TEST(WorkerFilter, ServesTheExactWorkerRequest) {
  // The "text/javascript" here comes from the extension table, because the script text matches no
  // sniffed signature.
  const Response r = serve_from(bundle_with(std::string(pinned_worker())).table(), {"GET", kWorkerUri}, kPolicy);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, pinned_worker());
  EXPECT_EQ(*find_header(r, "Content-Type"), "text/javascript");
  expect_lockdown_headers(r, worker_policy());
}

TEST(WorkerFilter, WorkerPolicyAllowsOnlyTheLoader) {
  EXPECT_EQ(worker_policy(),
            "default-src 'none'; script-src qor://localhost/cad-preview/occt-0.0.23/occt-import-js.js "
            "http://qor.localhost/cad-preview/occt-0.0.23/occt-import-js.js "
            "https://qor.localhost/cad-preview/occt-0.0.23/occt-import-js.js 'unsafe-eval'; connect-src 'none'; "
            "worker-src 'none'; child-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'");
}

struct RefusalCase {
  std::string name;
  std::string method;
  std::string uri;
  std::string worker;  // the bundle's copy
};

class WorkerRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(WorkerRefusal, AnswersWorkerUnavailable) {
  const auto& c = GetParam();
  // Every refusal, whatever its reason, yields 404 with the same body and a policy stricter than
  // the worker's own.
  const Response r = serve_from(bundle_with(c.worker).table(), {c.method, c.uri}, kPolicy);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "Worker unavailable");
  expect_lockdown_headers(r, "default-src 'none'; script-src 'none'; connect-src 'none'");
}

const std::string kPinned(pinned_worker());

// The cases cover three kinds of refusal: a different request form (method, case, scheme, port,
// user info, host, missing authority, or any query, even an empty one), another path that reaches
// the worker's bytes, and a bundle copy that differs. The lambda turns each case's name into the
// test suffix, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Requests, WorkerRefusal,
    ::testing::Values(
        RefusalCase{"query", "GET", kWorkerUri + "?v=1", kPinned},
        RefusalCase{"empty_query", "GET", kWorkerUri + "?", kPinned},
        RefusalCase{"head", "HEAD", kWorkerUri, kPinned},
        RefusalCase{"post", "POST", kWorkerUri, kPinned},
        RefusalCase{"lower_case_get", "get", kWorkerUri, kPinned},
        RefusalCase{"http_scheme", "GET", "http://qor.localhost/cad-preview/occt-0.0.23/worker.js", kPinned},
        RefusalCase{"https_scheme", "GET", "https://qor.localhost/cad-preview/occt-0.0.23/worker.js", kPinned},
        RefusalCase{"upper_case_scheme", "GET", "QOR://localhost/cad-preview/occt-0.0.23/worker.js", kPinned},
        RefusalCase{"port", "GET", "qor://localhost:80/cad-preview/occt-0.0.23/worker.js", kPinned},
        RefusalCase{"user_info", "GET", "qor://user@localhost/cad-preview/occt-0.0.23/worker.js", kPinned},
        RefusalCase{"other_host", "GET", "qor://example.org/cad-preview/occt-0.0.23/worker.js", kPinned},
        RefusalCase{"no_authority", "GET", "qor:/cad-preview/occt-0.0.23/worker.js", kPinned},
        // Another request path that reaches the worker's bytes.
        RefusalCase{"encoded_path", "GET", "qor://localhost/cad-preview/occt-0.0.23/worker%2Ejs", kPinned},
        RefusalCase{"trailing_slash", "GET", kWorkerUri + "/", kPinned},
        RefusalCase{"copy_elsewhere", "GET", "qor://localhost/cad-preview/occt-0.0.23/copy.js", kPinned},
        // The bundle's copy differs from the pinned one.
        RefusalCase{"changed_copy", "GET", kWorkerUri, changed_worker()},
        RefusalCase{"longer_copy", "GET", kWorkerUri, kPinned + "\n"},
        RefusalCase{"empty_copy", "GET", kWorkerUri, ""}),
    [](const auto& info) { return info.param.name; });

// Builds a response that already carries the pinned bytes, so apply_worker_filter can be checked
// without any table.
Response worker_response(std::string content_type, int status = 200) {
  Response r;
  r.status = status;
  r.headers = {{"Content-Type", std::move(content_type)}};
  r.body = pinned_worker();
  return r;
}

TEST(WorkerFilter, ContentTypeMustBeJavaScript) {
  struct Case {
    std::string type;
    bool javascript;
  };
  // Parameters after ';' and surrounding spaces or tabs are accepted. The type itself must match
  // case-sensitively. A space inside it, or any byte outside visible ASCII, causes a refusal.
  const Case cases[] = {
      {"text/javascript", true},
      {"application/javascript", true},
      {"text/javascript; charset=utf-8", true},
      {" \ttext/javascript\t ;x", true},
      {"Text/JavaScript", false},
      {"application/x-javascript", false},
      {"text/javascriptx", false},
      {"text/plain", false},
      {"", false},
      {"text/javascript; charset=\xC3\xA9", false},  // not visible ASCII
      {std::string("text/javascript\0", 16), false},
      {"text/javascript\x7F", false},
      {"text/java script", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_javascript_type(c.type), c.javascript) << ::testing::PrintToString(c.type);
    Response r = worker_response(c.type);
    apply_worker_filter({"GET", kWorkerUri}, r);
    EXPECT_EQ(r.status, c.javascript ? 200 : 404) << ::testing::PrintToString(c.type);
  }
  // A response with no Content-Type header at all is refused as well.
  Response no_type = worker_response("text/javascript");
  no_type.headers.clear();
  apply_worker_filter({"GET", kWorkerUri}, no_type);
  EXPECT_EQ(no_type.status, 404);
}

TEST(WorkerFilter, StatusMustBeSuccess) {
  // Only statuses 200 through 299 survive; 199, any 3xx and 500 all become 404.
  for (const auto& [status, served] : {std::pair{199, false}, {200, true}, {204, true}, {299, true}, {300, false},
                                       {304, false}, {500, false}}) {
    Response r = worker_response("text/javascript", status);
    apply_worker_filter({"GET", kWorkerUri}, r);
    EXPECT_EQ(r.status, served ? status : 404) << status;
  }
}

// The filter drops every header it sets, in any letter case and including duplicates like the two
// cache-control entries. It keeps other headers in their order and appends its own four in a fixed
// order.
TEST(WorkerFilter, SetHeadersReplaceEarlierOnesAndKeepOthers) {
  Response r = worker_response("text/javascript");
  r.headers = {{"cache-control", "max-age=600"},
               {"Content-Type", "text/javascript"},
               {"X-Extra", "kept"},
               {"content-security-policy", "default-src *"},
               {"Cache-Control", "public"}};
  apply_worker_filter({"POST", kWorkerUri}, r);
  ASSERT_EQ(r.status, 404);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Content-Type", "text/javascript"},
      {"X-Extra", "kept"},
      {"Content-Security-Policy", "default-src 'none'; script-src 'none'; connect-src 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"}};
  EXPECT_EQ(r.headers, expected);
}

TEST(WorkerFilter, OtherResponsesPassUnchanged) {
  // `near_miss` has the worker's length but different bytes, so only an exact content match
  // triggers the filter.
  const std::string near_miss(pinned_worker().size(), 'x');  // same length, other bytes
  for (const std::string& body : {std::string("<!doctype html>"), near_miss, std::string()}) {
    Response r;
    r.status = 200;
    r.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "max-age=60"}};
    r.body = body;
    const Response before = r;
    // For the worker's bytes, the filter would refuse this request (POST with a query). An
    // unchanged result therefore shows that the body, not the request, decides whether the filter
    // acts.
    apply_worker_filter({"POST", "qor://localhost/index.html?x"}, r);
    EXPECT_EQ(r.status, before.status);
    EXPECT_EQ(r.headers, before.headers);
    EXPECT_EQ(r.body, before.body);
  }
}

}  // namespace
}  // namespace qor::bundle
