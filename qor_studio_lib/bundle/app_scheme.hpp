#pragma once
// The app scheme: serves the embedded UI bundle to the main window.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::bundle {

class AssetTable;

struct Request {
  std::string method;  // "GET", "HEAD", ...
  std::string uri;     // as the window shell hands it: "qor://localhost/path?query"
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // includes "Content-Type"
  std::string body;
};

// Resolves the request to a file of the embedded bundle, decompresses it,
// sets its content type, adds the "Content-Security-Policy" header
// `html_policy` to HTML responses and finally applies the web-resource filter
// that guards the CAD-preview worker script.
Response serve(const Request& request, std::string_view html_policy);

// The same against any asset table (tests, fuzzing, benchmarks).
Response serve_from(const AssetTable& table, const Request& request, std::string_view html_policy);

// The value of the first header named `name` (ASCII case-insensitive), or
// nullptr.
const std::string* find_header(const Response& response, std::string_view name);

}  // namespace qor::bundle
