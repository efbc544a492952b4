/*
 * Accepts about:blank and about:srcdoc exactly. It also accepts a blob: address whose remainder
 * lies on the app origin, with the prefix matched case-insensitively. Any other address must
 * itself have an app origin for the kind. For example, "BLOB:<origin>/id" is judged by
 * "<origin>/id".
 */
#include "shell/navigation_rule.hpp"

#include "commands/command_contract.hpp"

namespace qor::shell {
namespace {

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    // Only the text is lowered, so every prefix passed in must already be lowercase.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool on_app_origin(std::string_view uri, core::AppOriginKind kind) {
  const auto origin = qor::commands::origin_of(uri);
  return origin && core::is_app_origin(kind, *origin);
}

}  // namespace

bool page_navigation_allowed(std::string_view uri, core::AppOriginKind kind) {
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  // A blob's address carries the origin that made it.
  if (starts_with_ascii_ci(uri, "blob:")) return on_app_origin(uri.substr(5), kind);
  return on_app_origin(uri, kind);
}

}  // namespace qor::shell
