#pragma once
// The service origin: the hosted service's one origin, fixed at build time.
//
// Builds for the local service (QOR_LOCAL_SERVICE) may replace it once at
// start-up, before any other thread exists, with a loopback HTTP origin
// given on the command line; shipped builds never do.
#include <string>
#include <string_view>

namespace qor::config {

// The build-time service origin ("https://" host, no port, no trailing "/").
std::string_view built_in_service_origin() noexcept;

// The origin in effect: the built-in one unless start-up replaced it.
std::string_view service_origin() noexcept;

// True in builds for the local service.
bool local_service_build() noexcept;

// True for "http://127.0.0.1:<port>", "http://localhost:<port>" or
// "http://[::1]:<port>" with a port of 1 to 65535 and nothing after it.
bool is_loopback_http_origin(std::string_view origin) noexcept;

// Start-up only, local-service builds only: replaces the origin in effect.
// Returns false (and changes nothing) for anything but a loopback HTTP origin
// or in a shipped build.
bool set_local_service_origin(std::string_view origin);

}  // namespace qor::config
