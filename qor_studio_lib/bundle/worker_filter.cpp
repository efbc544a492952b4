/*
 * Enforces one rule on app-scheme responses. Any response whose path is the worker path, or whose
 * body equals the pinned worker script, is inspected. It is kept only when both hold, along with a
 * JavaScript Content-Type, a 2xx status, the app scheme and host, no query and a GET. Otherwise it
 * becomes a 404 with a fixed body. Inspected responses then have their policy, nosniff, referrer
 * and cache headers replaced. The worker policy string is built once and cached.
 */
#include "bundle/worker_filter.hpp"

#include <string>

#include "bundle/resolve.hpp"
#include "core/app_origin.hpp"

namespace qor::bundle {

namespace {

// ASCII-only case folding, so header names compare without any dependence on the locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Replaces every header named `name` by one with `value`, appended last.
void set_header(Response& response, std::string_view name, std::string_view value) {
  // Every same-named header is removed first, so a duplicate, or one cased differently, cannot
  // survive next to the new value.
  std::erase_if(response.headers, [&](const auto& header) { return iequals(header.first, name); });
  response.headers.emplace_back(name, value);
}

std::string make_worker_policy() {
  // This is the directory of kWorkerPath, trailing '/' included, plus the loader name:
  // "/cad-preview/occt-0.0.23/occt-import-js.js".
  std::string loader_path = std::string(kWorkerPath.substr(0, kWorkerPath.rfind('/') + 1)) + std::string(kWorkerLoader);
  std::string policy = "default-src 'none'; script-src";
  // script-src lists only that loader path, once under each of the three origin forms.
  for (std::string_view origin : {origin::kSchemeOrigin, origin::kAppOriginHttp, origin::kAppOriginHttps}) {
    policy += ' ';
    policy += origin;
    policy += loader_path;
  }
  policy +=
      " 'unsafe-eval'; connect-src 'none'; worker-src 'none'; child-src 'none'; object-src 'none'; "
      "base-uri 'none'; form-action 'none'";
  return policy;
}

bool is_trim_space(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view worker_policy() {
  // The policy is built on the first call; C++ guarantees thread-safe initialisation of a
  // function-local static.
  static const std::string policy = make_worker_policy();
  return policy;
}

bool is_javascript_type(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    // Any byte outside visible ASCII or tab rejects the whole value before the media type is
    // examined.
    if (!((u >= 0x20 && u <= 0x7E) || c == '\t')) return false;
  }
  // Parameters after ';' are ignored. "text/javascript; charset=utf-8" counts; "text/javascript2"
  // does not.
  std::string_view media = value.substr(0, value.find(';'));
  while (!media.empty() && is_trim_space(media.front())) media.remove_prefix(1);
  while (!media.empty() && is_trim_space(media.back())) media.remove_suffix(1);
  return media == "text/javascript" || media == "application/javascript";
}

void apply_worker_filter(const Request& request, Response& response) {
  const UriParts uri = split_uri(request.uri);
  const std::string_view pinned = pinned_worker();
  const bool worker_path = uri.path == kWorkerPath;
  // The full comparison runs only when the length already matches.
  const bool worker_body = response.body.size() == pinned.size() && response.body == pinned;
  // Responses unrelated to the worker pass through untouched and get none of the extra headers.
  if (!worker_path && !worker_body) return;

  const std::string* type = find_header(response, "Content-Type");
  // Path and body must both match. The pinned body under another path, or another body at the
  // worker path, is refused with 404.
  const bool served = worker_path && worker_body && type && is_javascript_type(*type) && response.status >= 200 &&
                      response.status <= 299 && uri.scheme == origin::kAppScheme && uri.has_authority &&
                      uri.authority == origin::kAppHost && !uri.has_query && request.method == "GET";
  if (!served) {
    response.status = 404;
    response.body = kWorkerRefusedBody;
  }
  set_header(response, "Content-Security-Policy", served ? worker_policy() : kRefusalPolicy);
  set_header(response, "X-Content-Type-Options", "nosniff");
  set_header(response, "Referrer-Policy", "no-referrer");
  set_header(response, "Cache-Control", "no-store");
}

}  // namespace qor::bundle
