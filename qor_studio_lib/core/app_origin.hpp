#pragma once
// Every form of the app origin, kept in one place.
//
// The UI is served under the window shell's app scheme "qor". On the
// WebKitGTK backend a page of the app origin has the origin
// "qor://localhost"; the Windows engine serves the same content under
// "http://qor.localhost" (and the "https" form of it).
#include <string>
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

namespace qor::core {

// How a window shell serves the app origin: WebKitGTK under its own scheme
// ("qor://localhost"), WebView2 under the reserved http host ("http://qor.localhost").
enum class AppOriginKind { QorScheme, HttpHost };

// True when `origin` is one that a page of the app origin has on this kind of
// backend: "qor://localhost" for the scheme, the http and https forms for the host.
constexpr bool accepts_app_origin(AppOriginKind kind, std::string_view origin) {
  if (kind == AppOriginKind::QorScheme) return origin == origin::kSchemeOrigin;
  return origin == origin::kAppOriginHttp || origin == origin::kAppOriginHttps;
}

// The address the main window navigates to for the UI's root document.
constexpr std::string_view app_root_url(AppOriginKind kind) {
  return kind == AppOriginKind::QorScheme ? origin::kAppRootUrl : std::string_view("http://qor.localhost/");
}

// The origin whose service workers are removed before the first navigation.
constexpr std::string_view service_worker_origin(AppOriginKind kind) {
  return kind == AppOriginKind::QorScheme ? origin::kSchemeOrigin : origin::kAppOriginHttp;
}

// The address of a request under the reserved http host, in the form the
// web-resource filter judges: "http://qor.localhost/a?b" (or its https twin)
// becomes "qor://localhost/a?b". Anything else (another host, a port, user
// information) is returned unchanged, so the filter sees a foreign scheme.
inline std::string app_scheme_request_uri(std::string_view uri) {
  for (std::string_view prefix : {std::string_view("http://qor.localhost"), std::string_view("https://qor.localhost")}) {
    if (!uri.starts_with(prefix)) continue;
    const std::string_view rest = uri.substr(prefix.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') break;
    std::string out(origin::kSchemeOrigin);
    if (rest.empty() || rest.front() != '/') out.push_back('/');
    out.append(rest);
    return out;
  }
  return std::string(uri);
}

}  // namespace qor::core
