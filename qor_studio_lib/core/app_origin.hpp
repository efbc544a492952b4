#pragma once
// Every form of the app origin, kept in one place.
//
// The UI is served under the window shell's app scheme "qor". How a page of
// it is addressed depends on the browser engine: WebKitGTK serves the scheme
// itself, so the app origin is "qor://localhost"; the Windows engine maps the
// scheme onto a host name, so the app origin is "http://qor.localhost" (and
// its "https" form). A backend accepts exactly its own forms: on WebKitGTK
// "http://qor.localhost" is just a loopback web server that anyone may run.
#include <array>
#include <span>
#include <string>
#include <string_view>

namespace qor::origin {

inline constexpr std::string_view kAppScheme = "qor";
inline constexpr std::string_view kAppHost = "localhost";

// The origin of the app scheme itself (WebKitGTK).
inline constexpr std::string_view kSchemeOrigin = "qor://localhost";
// The app origin in its http and https forms (Windows engine).
inline constexpr std::string_view kAppOriginHttp = "http://qor.localhost";
inline constexpr std::string_view kAppOriginHttps = "https://qor.localhost";

}  // namespace qor::origin

namespace qor::core {

// How a backend addresses the app origin.
enum class AppOriginKind {
  QorScheme,  // "qor://localhost"
  HttpHost,   // "http://qor.localhost" and "https://qor.localhost"
};

namespace detail {
inline constexpr std::array<std::string_view, 1> kSchemeForms{origin::kSchemeOrigin};
inline constexpr std::array<std::string_view, 2> kHttpForms{origin::kAppOriginHttp, origin::kAppOriginHttps};
}  // namespace detail

// The serialised origins (scheme "://" host [":" port]) that are the app
// origin on a backend of this kind: what the caller check and the capability
// table accept.
constexpr std::span<const std::string_view> accepted_app_origins(AppOriginKind kind) {
  if (kind == AppOriginKind::HttpHost) return detail::kHttpForms;
  return detail::kSchemeForms;
}

// True when `origin` is the app origin on a backend of this kind.
constexpr bool is_app_origin(AppOriginKind kind, std::string_view origin) {
  for (const auto form : accepted_app_origins(kind)) {
    if (origin == form) return true;
  }
  return false;
}

// The address of the app origin's root document, where the main window goes
// after start-up.
constexpr std::string_view app_root_url(AppOriginKind kind) {
  return kind == AppOriginKind::HttpHost ? std::string_view("http://qor.localhost/")
                                         : std::string_view("qor://localhost/");
}

// The origin whose service workers are removed before the first navigation.
constexpr std::string_view service_worker_origin(AppOriginKind kind) {
  return kind == AppOriginKind::HttpHost ? origin::kAppOriginHttp : origin::kSchemeOrigin;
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
