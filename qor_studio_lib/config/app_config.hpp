#pragma once
// The program's built-in configuration: identity, the window list, the
// content-security policy, the capability rules and the updater settings.
// Everything here is fixed when the program is built.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_contract.hpp"
#include "core/app_origin.hpp"

namespace qor::config {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string package_description;
  std::string package_author;
};

struct WindowEntry {
  std::string label;
  bool create_at_start = false;
  std::string start_url;  // the bundle's index document
  std::string title;
  int width = 0, height = 0;          // inner size, logical pixels
  int min_width = 0, min_height = 0;  // minimum inner size
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focused = true;
  bool fullscreen = false, maximized = false, always_on_top = false, skip_taskbar = false;
  bool incognito = false;
  bool zoom_hotkeys = false;
  bool file_drop = true;
};

// One capability: which windows, showing pages of which origins, may use the
// platform's default permission sets.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> origins;
  std::vector<std::string> permissions;
};

struct AppConfig {
  Identity identity;
  std::vector<WindowEntry> windows;
  std::vector<Capability> capabilities;
  // Section "updater": endpoints, pubkey, windows.installMode.
  nlohmann::json updater;
};

// The configuration compiled into this program, for a backend that
// addresses the app origin as `kind` (the capability table lists those forms).
const AppConfig& built_in(core::AppOriginKind kind);

// The IPC origin written into the policy (the shell's local command origin).
inline constexpr std::string_view kIpcOrigin = "http://ipc.localhost";

// The content-security policy of the UI's HTML documents. `script_hashes`
// are hash sources ("'sha256-...'") of the scripts the shell injects;
// `extra_service_origin`, when given, is added to connect-src and media-src
// (the loopback origin of a local-service build).
std::string content_security_policy(std::string_view service_origin, const std::vector<std::string>& script_hashes,
                                    std::optional<std::string_view> extra_service_origin = std::nullopt);

// True when the "updater" section allows registering the updater component:
// "pubkey" a non-empty string, "endpoints" a non-empty array whose elements
// are all strings longer than 7 bytes beginning with "https://".
bool updater_registration_allowed(const nlohmann::json& section);

// True when the capability table grants the platform's default permissions
// (app metadata, events) to this caller.
bool platform_access_allowed(const AppConfig& config, const qor::commands::Caller& caller);

}  // namespace qor::config
