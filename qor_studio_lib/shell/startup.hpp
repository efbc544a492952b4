#pragma once
// The program's start-up sequence and run loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "shell/window_shell.hpp"
#include "studio_updater/settings.hpp"

namespace qor::shell {

inline constexpr int kFatalExitStatus = 101;

// Fatal messages of start-up.
inline constexpr std::string_view kQaContextInvalid = "isolated QA context must be valid before startup";
inline constexpr std::string_view kContextThreadFailed = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kRunFailed = "error while running QOR STUDIO";
inline constexpr std::string_view kSetupFailedPrefix = "Failed to setup app: ";

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Built on the context thread: everything the application reads while it runs.
struct AppContext {
  const qor::config::AppConfig* config = nullptr;
  std::string bridge_script;
  std::string html_policy;  // the policy handed to the app scheme for HTML
};

// Builds the context for the service origin in effect, on a backend that
// addresses the app origin as `kind`.
AppContext build_context(core::AppOriginKind kind);

// Runs `build` on a new thread with an 8 MiB stack and waits for it. Returns
// false when the thread cannot be created.
bool run_on_context_thread(const std::function<void()>& build);

// The first navigation after the window exists: clear the app origin's
// service workers, then load the app origin's root (in the form `kind`); degrade to the error
// page, then to the failure title.
void start_first_navigation(Window& window, core::AppOriginKind kind);

// Registers the updater component when the "updater" section allows it;
// returns true when it was registered.
bool register_updater(const nlohmann::json& section);
// The settings of the registered updater component, or nullptr.
const nlohmann::json* registered_updater();

// The update session's settings as start-up configured them, or nullptr
// before that.
const studio_updater::Settings* configured_update_settings();

// When the app scheme served its first response (Unix time in ns), or 0.
std::int64_t first_document_served_unix_ns();

// The whole program: start-up, run loop, exit status. Fatal messages go to `err`.
using ShellFactory = std::function<std::unique_ptr<WindowShell>()>;
int run_program(int argc, char** argv, const ShellFactory& make_shell, std::ostream& err);

// The program's entry: run_program with this platform's window shell.
int run(int argc, char** argv);

}  // namespace qor::shell
