#pragma once
// Every form of the app origin, kept in one place.
//
// The UI is served under the window shell's app scheme "qor". On the
// WebKitGTK backend a page of the app origin has the origin
// "qor://localhost"; the Windows engine serves the same content under
// "http://qor.localhost" (and the "https" form of it).
#include <string_view>

namespace qor::origin {

inline constexpr std::string_view kAppScheme = "qor";
inline constexpr std::string_view kAppHost = "localhost";

// The origin of the app scheme itself on this backend.
inline constexpr std::string_view kSchemeOrigin = "qor://localhost";
// The app origin in its http and https forms.
inline constexpr std::string_view kAppOriginHttp = "http://qor.localhost";
inline constexpr std::string_view kAppOriginHttps = "https://qor.localhost";

// The address of the app origin's root document on this backend.
inline constexpr std::string_view kAppRootUrl = "qor://localhost/";

// True when `origin` (serialised ASCII form: scheme "://" host [":" port])
// is the app origin in one of its forms.
constexpr bool is_app_origin(std::string_view origin) {
  return origin == kSchemeOrigin || origin == kAppOriginHttp || origin == kAppOriginHttps;
}

}  // namespace qor::origin
