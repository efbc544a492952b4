/*
 * Reads the local-service switches from argv into the settings, checking each value's shape first.
 * The endpoint must be an https address with a path, the origin a bare https origin, the CA file
 * non-empty, and each connect-to value four colon-separated parts. The first bad value stops the
 * scan and returns its reason, and switches read before it stay applied.
 */
#include "studio_updater/test_switches.hpp"

#include <string_view>

namespace studio_updater {
namespace {

bool is_https_origin(std::string_view value) {
  constexpr std::string_view scheme = "https://";
  if (!value.starts_with(scheme) || value.size() == scheme.size()) return false;
  return value.substr(scheme.size()).find_first_of("/?#@ ") == std::string_view::npos;
}

bool is_https_address(std::string_view value) {
  constexpr std::string_view scheme = "https://";
  if (!value.starts_with(scheme)) return false;
  const auto slash = value.find('/', scheme.size());
  return slash != std::string_view::npos && is_https_origin(value.substr(0, slash));
}

// "host:port:connect-host:connect-port", the libcurl form.
bool is_connect_to(std::string_view value) {
  int parts = 1;
  for (const char c : value) {
    if (c == ':') ++parts;
    if (c == ' ' || c == '\n' || c == '\r') return false;
  }
  return parts == 4 && !value.starts_with(':');
}

}  // namespace

std::optional<std::string> apply_test_switches(Settings& settings, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    // A null argv entry reads as empty and matches no switch.
    const std::string_view arg = argv[i] ? argv[i] : "";
    const auto value_of = [&arg](std::string_view name) -> std::optional<std::string_view> {
      if (!arg.starts_with(name)) return std::nullopt;
      return arg.substr(name.size());
    };
    if (const auto v = value_of("--update-endpoint=")) {
      if (!is_https_address(*v)) return "--update-endpoint must be an https address, not \"" + std::string(*v) + "\"";
      settings.endpoint = std::string(*v);
    } else if (const auto v = value_of("--update-service-origin=")) {
      if (!is_https_origin(*v)) return "--update-service-origin must be an https origin, not \"" + std::string(*v) + "\"";
      settings.service_origin = std::string(*v);
    } else if (const auto v = value_of("--update-ca-file=")) {
      if (v->empty()) return std::string("--update-ca-file needs a file");
      settings.transport.ca_file = std::string(*v);
    } else if (const auto v = value_of("--update-connect-to=")) {
      if (!is_connect_to(*v)) return "--update-connect-to must read host:port:host:port, not \"" + std::string(*v) + "\"";
      // Each connect-to is appended, so repeats accumulate. A repeated endpoint or origin switch
      // overwrites the earlier value instead.
      settings.transport.connect_to.emplace_back(*v);
      settings.transport.no_proxy = true;
    }
  }
  return std::nullopt;
}

}  // namespace studio_updater
