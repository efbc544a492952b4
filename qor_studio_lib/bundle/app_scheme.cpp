/*
 * Serves app requests from a bundled asset table. The request path is resolved to an entry and
 * decompressed. The body gets a content type and, for HTML, the caller's Content-Security-Policy.
 * Every response, error replies included, then passes through the worker filter. find_header looks
 * a header up by name, ignoring the case of ASCII letters.
 */
#include "bundle/app_scheme.hpp"

#include "bundle/asset_table.hpp"
#include "bundle/content_type.hpp"
#include "bundle/resolve.hpp"
#include "bundle/worker_filter.hpp"

namespace qor::bundle {

namespace {

// Only ASCII A to Z are folded to lower case; every other byte must match exactly, so
// "content-type" equals "Content-Type".
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Response plain(int status, std::string body) {
  Response response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  response.body = std::move(body);
  return response;
}

}  // namespace

const std::string* find_header(const Response& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (iequals(key, name)) return &value;
  }
  return nullptr;
}

Response serve_from(const AssetTable& table, const Request& request, std::string_view html_policy) {
  Response response;
  // resolve gets only the path that split_uri returns, so a query such as "?v=1" does not change
  // which entry is served.
  const Entry* entry = resolve(table, split_uri(request.uri).path);
  if (!entry) {
    // Only a bundle without "/index.html" gets here.
    response = plain(404, "Not found");
  } else if (!table.decompress(*entry, response.body)) {
    response = plain(500, "Damaged bundle entry");
  } else {
    response.status = 200;
    const std::string_view type = content_type_for(entry->key, response.body);
    response.headers.emplace_back("Content-Type", type);
    if (type == "text/html") response.headers.emplace_back("Content-Security-Policy", html_policy);
  }
  // Runs after the error branches too, so 404 and 500 replies pass through the filter like a
  // served file.
  apply_worker_filter(request, response);
  return response;
}

}  // namespace qor::bundle
