#pragma once
// Absolute URLs as the manifest carries them, and the rule that decides
// which installer addresses may be downloaded from.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor::update {

// The parts of an absolute URL. The scheme and an ASCII host are lowercased;
// a port equal to the scheme's default is dropped. Path, query and fragment
// are kept exactly as written (no dot-segment removal, no re-encoding), so
// that the download rule judges the bytes that would be requested.
struct Url {
  std::string scheme;
  bool has_authority = false;
  std::string username;
  std::optional<std::string> password;
  std::string host;
  bool host_ascii = true;  // false when the host holds anything but [a-z0-9.-] or an IPv6 literal
  std::optional<std::uint16_t> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// nullopt when `text` is not an absolute URL (no scheme, bad port, empty host
// of an http(s) URL, control characters in the authority).
std::optional<Url> parse_url(std::string_view text);

// The host of a service origin such as "https://app.qorstudio.ru"; empty when
// the origin does not parse.
std::string origin_host(std::string_view origin);

// The download URL rule: https, exactly the service host, no port, no user
// information, no query or fragment, a path under "/downloads/windows/"
// ending in "-update.nsis.exe" made only of [A-Za-z0-9._/-] with no "." or
// ".." segment.
bool download_url_allowed(const Url& url, std::string_view service_host);
bool download_url_allowed(std::string_view url, std::string_view service_host);

// The address to request for an allowed URL ("https://" host path), or
// nullopt when the rule refuses it.
std::optional<std::string> allowed_download_address(std::string_view url, std::string_view service_host);

}  // namespace qor::update
