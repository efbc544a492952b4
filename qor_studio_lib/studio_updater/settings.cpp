/*
 * Builds the built-in update settings and works out which endpoint and service host a check uses.
 * When a setting is left empty, the service origin in effect is used in its place.
 */
#include "studio_updater/settings.hpp"

#include "core/service_origin.hpp"
#include "qor/update/pinned_key.hpp"
#include "qor/update/url_rule.hpp"

#ifndef QOR_UPDATE_CURRENT_VERSION
#error "QOR_UPDATE_CURRENT_VERSION must be set by the build"
#endif

namespace studio_updater {

Settings default_settings() {
  Settings s;
  s.pubkey = std::string(qor::update::kPinnedKey);
  s.current_version = QOR_UPDATE_CURRENT_VERSION;
  s.product_name = "QOR STUDIO";
  return s;
}

std::string effective_endpoint(const Settings& settings) {
  if (!settings.endpoint.empty()) return settings.endpoint;
  return std::string(qor::config::service_origin()) + "/desktop-updates/windows-x86_64.json";
}

std::string effective_service_host(const Settings& settings) {
  // origin_host reduces the chosen origin to its host name. The settings' own origin wins only
  // when it is non-empty.
  return qor::update::origin_host(settings.service_origin.empty() ? qor::config::service_origin()
                                                                  : std::string_view(settings.service_origin));
}

}  // namespace studio_updater
