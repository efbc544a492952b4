#pragma once
// What the update session takes from the program's built-in configuration.
//
// The shell calls State::configure() once at start-up, before the first
// command; a State that was never configured uses default_settings().
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "qor/update/transport.hpp"

namespace studio_updater {

enum class InstallMode { basic_ui, quiet, passive };

struct Settings {
  // The one update endpoint; empty: the service origin in effect followed by
  // "/desktop-updates/windows-x86_64.json".
  std::string endpoint;
  // The origin whose host installer addresses must name; empty: the service
  // origin in effect.
  std::string service_origin;
  // The pinned update key (Base64 of a minisign public-key file).
  std::string pubkey;
  std::string current_version;  // the program's own version, "0.1.32"
  std::string product_name;     // "QOR STUDIO"
  InstallMode install_mode = InstallMode::passive;
  std::vector<std::string> installer_args;  // appended last; none in this build
  std::vector<std::string> program_args;    // the program's own arguments, without its path
  bool allow_insecure_transport = false;
  // The shell's orderly-exit clean-up, run just before the installer starts.
  std::function<void()> before_exit;

  // Test builds only: trusted roots, host mapping, shorter time-outs.
  qor::update::Transport transport;
  std::chrono::milliseconds check_timeout{10000};
  qor::update::DownloadTimeouts download_timeouts;
};

// The built-in values: the pinned key of the build, its version and product
// name, passive install mode, no arguments.
Settings default_settings();

// The endpoint and the service host that a check uses with these settings.
std::string effective_endpoint(const Settings& settings);
std::string effective_service_host(const Settings& settings);

}  // namespace studio_updater
