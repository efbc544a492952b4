/*
 * Decides whether a command's sender is the main window showing the app origin. origin_of reduces
 * the window's current address to a lowercase serialised origin. caller_check then hands that
 * origin to core::is_app_origin along with the caller's backend form.
 */
#include <cctype>

#include "command_contract.hpp"
#include "core/app_origin.hpp"

namespace qor::commands {

std::optional<std::string> origin_of(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) {
    // The scheme may contain only letters, digits, '+', '-' and '.'; it is lowercased as it is
    // checked.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string_view rest = url.substr(colon + 3);
  // The authority ends at the first '/', '?' or '#'. If none of these appears, the rest of the
  // address is the authority.
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // User information never belongs to an origin; an address carrying it is refused.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 host keeps its brackets. Anything after ']' must be ':' followed by a port.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty()) return std::nullopt;
  for (char ch : port) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  std::string out = scheme + "://";
  for (char ch : host) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  if (!port.empty()) {
    // Strip leading zeros; drop the scheme's default port.
    std::size_t i = 0;
    while (i + 1 < port.size() && port[i] == '0') ++i;
    std::string_view p = port.substr(i);
    // More than five digits is refused; a value such as "99999" still passes.
    if (p.size() > 5) return std::nullopt;
    const bool is_default = (scheme == "http" && p == "80") || (scheme == "https" && p == "443");
    if (!is_default) {
      out.push_back(':');
      out.append(p);
    }
  }
  return out;
}

bool caller_check(const Caller& caller) {
  // All three failures return the same false, so a caller cannot tell which step refused it.
  if (caller.label != "main") return false;
  if (!caller.current_url) return false;
  const auto origin = origin_of(*caller.current_url);
  return origin && core::is_app_origin(caller.app_origin, *origin);
}

}  // namespace qor::commands
