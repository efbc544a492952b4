/*
 * Implements the destination argument rules and builds the service page addresses. The checks
 * compare bytes only. A sign-in code is tested against the fixed alphabet. A release installer
 * address is split into origin, release folder, one folder segment and one file name, and each
 * part is tested in turn. The address builders append a fixed path, query and fragment to the
 * given origin and insert the already checked argument without escaping.
 */
#include "destinations/destinations.hpp"

namespace qor::destinations {
namespace {

constexpr std::string_view kReleaseFolder = "/downloads/windows/";
constexpr std::string_view kInstallerPrefix = "qor-studio-";
constexpr std::string_view kInstallerSuffix = "-windows-unsigned-nsis.exe";

// Accepts a non-empty run of ASCII letters, digits, '-', '.' and '_' that contains no "..". Any
// other byte, including '/', '%', '?', '#', '\\' and NUL, refuses the segment.
bool is_release_segment(std::string_view segment) noexcept {
  if (segment.empty() || segment.find("..") != std::string_view::npos) return false;
  for (char c : segment) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool is_sign_in_code(std::string_view code) noexcept {
  if (code.size() != kSignInCodeLength) return false;
  for (char c : code) {
    if (kSignInCodeAlphabet.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool is_release_installer_url(std::string_view url, std::string_view service_origin) noexcept {
  if (service_origin.empty()) return false;
  // substr clamps to the url length, so a url shorter than the origin compares unequal instead of
  // throwing. After this check the url is at least as long as the origin, so the next substr is in
  // range.
  if (url.substr(0, service_origin.size()) != service_origin) return false;
  std::string_view rest = url.substr(service_origin.size());
  if (rest.substr(0, kReleaseFolder.size()) != kReleaseFolder) return false;
  rest.remove_prefix(kReleaseFolder.size());

  // The rest is split at the first slash. For "1.2.3/qor-studio-1.2.3-windows-unsigned-nsis.exe"
  // the folder is "1.2.3" and the file is the remainder.
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return false;  // one segment only
  const std::string_view folder = rest.substr(0, slash);
  const std::string_view file = rest.substr(slash + 1);
  if (file.find('/') != std::string_view::npos) return false;  // a third segment
  if (!is_release_segment(folder) || !is_release_segment(file)) return false;

  // Prefix and suffix are tested separately: they may share the hyphen.
  if (file.size() < kInstallerPrefix.size() || file.substr(0, kInstallerPrefix.size()) != kInstallerPrefix) return false;
  // Example: "qor-studio-windows-unsigned-nsis.exe" is 36 bytes and matches both the 11-byte
  // prefix and the 26-byte suffix, so it is accepted.
  if (file.size() < kInstallerSuffix.size() || file.substr(file.size() - kInstallerSuffix.size()) != kInstallerSuffix)
    return false;
  return true;
}

// The code goes after the fragment marker unescaped. Every character of the sign-in code alphabet
// is a digit or an upper-case letter.
std::string qor_sign_in_address(std::string_view service_origin, std::string_view code) {
  std::string out(service_origin);
  out += "/cabinet.html?login=1&desktop=1#desktop-code=";
  out += code;
  return out;
}

std::string studio_sign_in_address(std::string_view service_origin, std::string_view code) {
  std::string out(service_origin);
  out += "/cabinet.html?login=1&studio-desktop=1#studio-desktop-code=";
  out += code;
  return out;
}

std::string signup_address(std::string_view service_origin) {
  std::string out(service_origin);
  out += "/cabinet.html?login=1";
  return out;
}

// The number is written in decimal, so 4294967295 gives
// "?organization=4294967295#company-factories". 0 is not refused here;
// desktop_factory_cabinet_open rejects it before calling this.
std::string factory_cabinet_address(std::string_view service_origin, std::uint32_t organization) {
  std::string out(service_origin);
  out += "/cabinet.html?organization=";
  out += std::to_string(organization);
  out += "#company-factories";
  return out;
}

}  // namespace qor::destinations
