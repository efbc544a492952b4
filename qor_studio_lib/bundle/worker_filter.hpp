#pragma once
// The web-resource filter: the one rule this program adds on top of serving
// the bundle. It pins the CAD-preview worker script to the copy compiled into
// the program and locks it down; any response that looks like the worker but
// does not meet every condition is replaced by a bare 404.
#include <string_view>

#include "bundle/app_scheme.hpp"

namespace qor::bundle {

inline constexpr std::string_view kWorkerPath = "/cad-preview/occt-0.0.23/worker.js";
inline constexpr std::string_view kWorkerLoader = "occt-import-js.js";
inline constexpr std::string_view kWorkerRefusedBody = "Worker unavailable";
inline constexpr std::string_view kRefusalPolicy = "default-src 'none'; script-src 'none'; connect-src 'none'";

// The worker script as shipped (kept in this program's own source).
std::string_view pinned_worker();

// The content-security policy of the served worker: it may load its loader
// (under each form of the app origin) and compile WebAssembly, nothing else.
std::string_view worker_policy();

// A Content-Type value counts as JavaScript when it is visible ASCII (space
// and tab allowed) and its media type, before any ";" and trimmed, is exactly
// "text/javascript" or "application/javascript".
bool is_javascript_type(std::string_view content_type);

// Applies the filter to a response of the app scheme (after resolution).
void apply_worker_filter(const Request& request, Response& response);

}  // namespace qor::bundle
