#pragma once
// What every shell command receives and returns, and the behaviours behind
// the twelve commands. The command surface (decoding, dispatch, threads)
// calls these; each behaviour applies its own QA guard, caller check and
// argument checks in its own order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_origin.hpp"

namespace studio_updater {
class State;
}

namespace qor::commands {

// Results and event payloads keep their members in the order they were
// written, so objects reach the page as documented (generation, version, bytes).
using Json = nlohmann::ordered_json;

// The window that sent a command, as the window shell reports it.
struct Caller {
  std::string label;                       // window label, "main" for the main window
  std::optional<std::string> current_url;  // current address of its webview; nullopt when unreadable
  // How the backend that hosts the window addresses the app origin.
  core::AppOriginKind app_origin = core::AppOriginKind::QorScheme;
};

// Label exactly "main" and the origin of the current address is the app
// origin in one of the forms of the caller's backend. Never says which step failed.
bool caller_check(const Caller& caller);

// Serialised ASCII origin of an absolute address (scheme "://" host, with
// ":" port only when it is not the scheme's default), or nullopt.
std::optional<std::string> origin_of(std::string_view url);

// A command's outcome: a JSON result, or a rejection with an error word.
struct CommandResult {
  bool ok = true;
  Json value;  // the result, or the error word (a JSON string)

  static CommandResult success(Json v = nullptr) { return {true, std::move(v)}; }
  static CommandResult error(std::string_view word) { return {false, Json(std::string(word))}; }
};

// Events to the main window's page (thread-safe; delivered on the main thread).
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

// External destinations (main thread).
CommandResult desktop_qor_open(const Caller& caller, const std::string& code);
CommandResult desktop_studio_open(const Caller& caller, const std::string& code);
CommandResult desktop_signup_open(const Caller& caller);
CommandResult desktop_factory_cabinet_open(const Caller& caller, std::uint32_t organization);
CommandResult desktop_release_open(const Caller& caller, const std::string& installer_url);

// Remembered session store (main thread).
CommandResult remembered_session_read(const Caller& caller);
CommandResult remembered_session_write(const Caller& caller, const std::string& material);
CommandResult remembered_session_clear(const Caller& caller);

// Update session. Check and download run on the worker pool; install and
// cancel on the main thread.
CommandResult desktop_update_check(const Caller& caller, studio_updater::State& state);
CommandResult desktop_update_download(const Caller& caller, studio_updater::State& state, EventSink& events,
                                      std::uint64_t generation);
CommandResult desktop_update_install(const Caller& caller, studio_updater::State& state, std::uint64_t generation);
CommandResult desktop_update_cancel(const Caller& caller, studio_updater::State& state);

}  // namespace qor::commands
