/*
 * Parses absolute URLs and judges whether a parsed address may be fetched as the update download.
 * parse_url lowercases the scheme and host, drops a port equal to the scheme's default, and
 * refuses http or https without an authority. download_url_allowed then requires https and exactly
 * the service host, with no port, credentials, query or fragment. The path must have the downloads
 * prefix and installer suffix, a narrow character set and no dot segments.
 * allowed_download_address rebuilds the address from only the host and path of an allowed URL.
 */
#include "qor/update/url_rule.hpp"

namespace qor::update {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Space and every byte below it count as control, so an authority containing a space is refused.
bool is_control(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  Url url;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text.front())) return std::nullopt;
  for (char c : text.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    url.scheme.push_back(lower(c));
  }
  std::string_view rest = text.substr(colon + 1);
  const bool special = url.scheme == "http" || url.scheme == "https";

  if (rest.substr(0, 2) == "//") {
    url.has_authority = true;
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    for (char c : authority) {
      if (is_control(c) || c == '\\') return std::nullopt;
    }
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      authority = authority.substr(at + 1);
      if (const auto c = userinfo.find(':'); c != std::string_view::npos) {
        url.username = std::string(userinfo.substr(0, c));
        url.password = std::string(userinfo.substr(c + 1));
        // "u:@h" yields a username with no password, the same as "u@h".
        if (url.password->empty()) url.password.reset();
      } else {
        url.username = std::string(userinfo);
      }
    }
    std::string_view host = authority;
    std::string_view port;
    bool has_port = false;
    // A bracketed host keeps its brackets, and its inside may hold only hex digits, ':' and '.'.
    if (!host.empty() && host.front() == '[') {
      const auto close = host.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      std::string_view after = host.substr(close + 1);
      host = host.substr(0, close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        has_port = true;
        port = after.substr(1);
      }
      for (char c : host.substr(1, host.size() - 2)) {
        if (!is_digit(c) && !(lower(c) >= 'a' && lower(c) <= 'f') && c != ':' && c != '.') return std::nullopt;
      }
    } else if (const auto c = host.rfind(':'); c != std::string_view::npos) {
      has_port = true;
      port = host.substr(c + 1);
      host = host.substr(0, c);
    }
    // An empty host is refused only for http and https.
    if (host.empty() && special) return std::nullopt;
    for (char c : host) {
      const char l = lower(c);
      if (!((l >= 'a' && l <= 'z') || is_digit(l) || l == '.' || l == '-' || l == '[' || l == ']' || l == ':')) {
        // Characters outside the ASCII host set are still kept, but flagged; download_url_allowed
        // refuses such hosts.
        url.host_ascii = false;
      }
      url.host.push_back(l);
    }
    // "h:" has has_port set but an empty port, so no port is stored.
    if (has_port && !port.empty()) {
      std::uint32_t value = 0;
      for (char c : port) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after every digit, so a long run of digits fails before the uint32 can overflow.
        if (value > 65535) return std::nullopt;
      }
      if (default_port(url.scheme) != static_cast<std::uint16_t>(value)) url.port = static_cast<std::uint16_t>(value);
    }
  } else if (special) {
    // "https:host/path" and similar forms are not accepted as absolute addresses.
    return std::nullopt;
  }

  // The fragment is split off first, so a '?' after '#' stays in the fragment.
  const auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const auto question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  url.path = std::string(rest);
  // An empty path becomes "/" for http and https.
  if (url.path.empty() && special) url.path.push_back('/');
  return url;
}

std::string origin_host(std::string_view origin) {
  auto url = parse_url(origin);
  // Gives an empty string when the text does not parse or has no authority.
  return url && url->has_authority ? url->host : std::string{};
}

bool download_url_allowed(const Url& url, std::string_view service_host) {
  static constexpr std::string_view kPrefix = "/downloads/windows/";
  static constexpr std::string_view kSuffix = "-update.nsis.exe";
  if (url.scheme != "https" || !url.has_authority) return false;
  // url.host is already lowercase, so a service_host with capitals never matches; an empty
  // service_host refuses everything.
  if (service_host.empty() || !url.host_ascii || url.host != service_host) return false;
  // An explicit :443 was dropped by the parser, so only non-default ports reach this refusal.
  if (url.port) return false;
  if (!url.username.empty() || url.password) return false;
  if (url.query || url.fragment) return false;
  const std::string_view path = url.path;
  if (path.size() < kPrefix.size() || path.substr(0, kPrefix.size()) != kPrefix) return false;
  if (path.size() < kSuffix.size() || path.substr(path.size() - kSuffix.size()) != kSuffix) return false;
  // '%' is outside the set, so percent-encoded segments cannot slip past the dot-segment check.
  for (char c : path) {
    if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.' && c != '_' && c != '/') return false;
  }
  std::size_t start = 0;
  // Walks each '/'-separated segment; "/downloads/windows/../x-update.nsis.exe" is refused at
  // "..".
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

bool download_url_allowed(std::string_view url, std::string_view service_host) {
  auto parsed = parse_url(url);
  return parsed && download_url_allowed(*parsed, service_host);
}

std::optional<std::string> allowed_download_address(std::string_view url, std::string_view service_host) {
  auto parsed = parse_url(url);
  if (!parsed || !download_url_allowed(*parsed, service_host)) return std::nullopt;
  std::string address("https://");
  address.append(parsed->host).append(parsed->path);
  return address;
}

}  // namespace qor::update
