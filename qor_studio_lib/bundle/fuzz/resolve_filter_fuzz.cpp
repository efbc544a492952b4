// Input: "<method>\n<address>". Serves it from a small table that holds the
// worker script under its own path and under another one, and checks the
// filter's promises on whatever comes out.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bundle/app_scheme.hpp"
#include "bundle/resolve.hpp"
#include "bundle/worker_filter.hpp"
#include "test_table.hpp"

using namespace qor::bundle;

namespace {

const testing::TestTable& table() {
  static const testing::TestTable files{
      {"/index.html", "<!doctype html>"},
      {"/assets/app.js", "console.log(1)"},
      {"/docs/index.html", "docs"},
      {"/about.html", "about"},
      {std::string(kWorkerPath), std::string(pinned_worker())},
      {"/cad-preview/occt-0.0.23/copy.js", std::string(pinned_worker())},
      {"/cad-preview/occt-0.0.23/occt-import-js.wasm", std::string("\0asm\1\0\0\0", 8)},
  };
  return files;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  Request request;
  request.method = newline == std::string::npos ? "GET" : input.substr(0, newline);
  request.uri = newline == std::string::npos ? input : input.substr(newline + 1);

  const Response r = serve_from(table().table(), request, "default-src 'self'");
  const UriParts uri = split_uri(request.uri);
  const bool exact = request.method == "GET" && uri.scheme == "qor" && uri.has_authority &&
                     uri.authority == "localhost" && uri.path == kWorkerPath && !uri.has_query;

  // The worker's bytes leave only through the one exact request, with its policy.
  if (r.body == pinned_worker()) {
    check(exact && r.status == 200);
    check(*find_header(r, "Content-Security-Policy") == worker_policy());
  }
  if (exact) check(r.status == 200 && r.body == pinned_worker());
  if (r.status == 404) check(r.body == kWorkerRefusedBody);
  check(r.status == 200 || r.status == 404);
  check(find_header(r, "Content-Type") != nullptr);
  for (const auto& [name, value] : r.headers) {
    for (char c : name + value) check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F);
  }
  check(percent_decode(uri.path).size() <= uri.path.size());
  return 0;
}
