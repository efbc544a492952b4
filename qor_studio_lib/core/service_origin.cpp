/*
 * Holds the service origin in effect. This is the build-time value unless a local-service build
 * replaced it at start-up with a checked loopback HTTP origin, stored in g_local_origin.
 */
#include "service_origin.hpp"

#include <cctype>

#ifndef QOR_SERVICE_ORIGIN
#error "QOR_SERVICE_ORIGIN must be set by the build"
#endif

namespace qor::config {
namespace {
std::string g_local_origin;  // empty: the built-in origin is in effect
}

std::string_view built_in_service_origin() noexcept { return QOR_SERVICE_ORIGIN; }

std::string_view service_origin() noexcept {
  return g_local_origin.empty() ? built_in_service_origin() : std::string_view(g_local_origin);
}

bool local_service_build() noexcept {
#if defined(QOR_LOCAL_SERVICE) && QOR_LOCAL_SERVICE
  return true;
#else
  return false;
#endif
}

bool is_loopback_http_origin(std::string_view origin) noexcept {
  for (std::string_view host : {"http://127.0.0.1:", "http://localhost:", "http://[::1]:"}) {
    if (origin.substr(0, host.size()) != host) continue;
    std::string_view port = origin.substr(host.size());
    if (port.empty() || port.size() > 5 || port.front() == '0') return false;
    unsigned value = 0;
    for (char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
  }
  return false;
}

bool set_local_service_origin(std::string_view origin) {
  // Both checks must pass before anything is stored, so a refused origin leaves the current one in
  // effect.
  if (!local_service_build() || !is_loopback_http_origin(origin)) return false;
  g_local_origin.assign(origin);
  return true;
}

}  // namespace qor::config
