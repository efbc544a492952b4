/*
 * Builds the compiled-in configuration for each app-origin kind and answers the policy questions
 * the shell asks of it. make_built_in assembles one main window, one "default" capability whose
 * origins come from accepted_app_origins, and an updater section pointing at the built-in service
 * origin. built_in caches one such config per kind. The other functions are pure: they compose the
 * content-security policy string, vet an updater section, and decide whether a caller's window and
 * page origin are listed together in one capability.
 */
#include "config/app_config.hpp"

#include <algorithm>

#include "config/build_config.hpp"
#include "core/app_origin.hpp"
#include "core/service_origin.hpp"

namespace qor::config {
namespace {

AppConfig make_built_in(core::AppOriginKind kind) {
  AppConfig c;
  c.identity = {std::string(build::kProductName),     std::string(build::kVersion),
                std::string(build::kIdentifier),      std::string(build::kPackageName),
                std::string(build::kPackageDescription), std::string(build::kPackageAuthor)};

  WindowEntry main;
  main.label = "main";
  // The main window is listed here but not created at start.
  main.create_at_start = false;
  main.start_url = "index.html";
  main.title = "QOR STUDIO";
  main.width = 1280;
  main.height = 800;
  main.min_width = 360;
  main.min_height = 640;
  c.windows.push_back(main);

  c.capabilities.push_back(Capability{
      "default",
      {"main"},
      {},
      {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
       "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"},
  });

  // Only the app origin as this backend addresses it.
  for (const auto form : core::accepted_app_origins(kind)) c.capabilities.back().origins.emplace_back(form);

  // Uses the build-time origin rather than service_origin(), so a local-service replacement never
  // changes the update endpoint.
  const std::string origin(built_in_service_origin());
  c.updater = {
      {"endpoints", nlohmann::json::array({origin + "/desktop-updates/windows-x86_64.json"})},
      {"pubkey", std::string(build::kUpdaterPubkey)},
      {"windows", {{"installMode", "passive"}}},
  };
  return c;
}

}  // namespace

const AppConfig& built_in(core::AppOriginKind kind) {
  // Each static is built once, on first use, with thread-safe initialisation. Any kind other than
  // HttpHost gets the scheme config.
  static const AppConfig scheme = make_built_in(core::AppOriginKind::QorScheme);
  static const AppConfig http_host = make_built_in(core::AppOriginKind::HttpHost);
  return kind == core::AppOriginKind::HttpHost ? http_host : scheme;
}

std::string content_security_policy(std::string_view service_origin, const std::vector<std::string>& script_hashes,
                                    std::optional<std::string_view> extra_service_origin) {
  std::string extra;
  // The extra origin is appended only when it is non-empty and differs from service_origin, so one
  // origin is never listed twice in connect-src or media-src.
  if (extra_service_origin && !extra_service_origin->empty() && *extra_service_origin != service_origin) {
    extra = " " + std::string(*extra_service_origin);
  }
  std::string script_src = "script-src 'self'";
  for (const auto& h : script_hashes) script_src += " " + h;

  std::string p;
  p += "default-src 'self'; ";
  p += "connect-src 'self' " + std::string(service_origin) + extra + " " + std::string(kIpcOrigin) + "; ";
  p += "img-src 'self' data: blob: https:; ";
  p += "media-src 'self' " + std::string(service_origin) + extra + "; ";
  p += "style-src 'self' 'unsafe-inline'; ";
  p += script_src + "; ";
  p += "frame-src 'self' blob:";
  return p;
}

bool updater_registration_allowed(const nlohmann::json& section) {
  if (!section.is_object()) return false;
  const auto pubkey = section.find("pubkey");
  if (pubkey == section.end() || !pubkey->is_string() || pubkey->get_ref<const std::string&>().empty()) return false;
  const auto endpoints = section.find("endpoints");
  if (endpoints == section.end() || !endpoints->is_array() || endpoints->empty()) return false;
  return std::all_of(endpoints->begin(), endpoints->end(), [](const nlohmann::json& e) {
    if (!e.is_string()) return false;
    const auto& s = e.get_ref<const std::string&>();
    return s.size() > 7 && s.compare(0, 8, "https://") == 0;
  });
}

bool platform_access_allowed(const AppConfig& config, const qor::commands::Caller& caller) {
  if (!caller.current_url) return false;
  const auto origin = qor::commands::origin_of(*caller.current_url);
  if (!origin) return false;
  // A page of another backend's app-origin form is not this program's page.
  if (!core::is_app_origin(caller.app_origin, *origin)) return false;
  for (const auto& cap : config.capabilities) {
    const bool window_ok = std::find(cap.windows.begin(), cap.windows.end(), caller.label) != cap.windows.end();
    const bool origin_ok = std::find(cap.origins.begin(), cap.origins.end(), *origin) != cap.origins.end();
    // The window label and the page origin must both appear in the same capability; a match split
    // across two capabilities does not count.
    if (window_ok && origin_ok) return true;
  }
  return false;
}

}  // namespace qor::config
