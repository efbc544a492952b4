#pragma once
// The window shell: the narrow interface between start-up, commands and the
// platform's browser engine. One backend per platform (platform/<os>/).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/app_origin.hpp"
#include "shell/app_scheme.hpp"

namespace qor::shell {

struct WindowOptions {
  std::string label;
  std::string title;
  std::string start_url;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  bool resizable = true;
  bool zoom_hotkeys = false;
  // The webview's storage directory; when unset, a folder named
  // `storage_name` under the user's data and cache folders.
  std::optional<std::filesystem::path> data_directory;
  std::string storage_name;
};

// Answers one message of the command channel; called once, on the main thread.
using Reply = std::function<void(std::string reply_text)>;

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // The webview's current address; nullopt when it cannot be read.
  virtual std::optional<std::string> current_url() const = 0;
  virtual bool navigate(std::string_view url) = 0;
  virtual bool navigate_to_string(std::string_view html) = 0;
  virtual void set_title(std::string_view title) = 0;
  virtual std::string title() const = 0;
  // Runs a script in the page and forgets its result.
  virtual void run_script(std::string_view script) = 0;
  // Hands one event to the page's bridge listeners.
  virtual void deliver_event(std::string_view event, const nlohmann::json& payload);
  // Runs `body` as an async function in the page; `done(ok, text)` gets the
  // JSON of the awaited result, or the error message.
  virtual void evaluate(std::string_view body, std::function<void(bool ok, std::string text)> done) = 0;
  // Removes the service-worker registrations of `origin`. Returns false when
  // the removal could not be issued; otherwise `done(ok)` follows on the main thread.
  virtual bool clear_service_workers(std::string_view origin, std::function<void(bool ok)> done) = 0;
  // Closes the window as the user's close button does.
  virtual void close() = 0;
  // Called on the main thread each time a page finished loading.
  virtual void on_load_finished(std::function<void(const std::string& url)> observer) = 0;
};

// What a shell's run reports back.
struct RunResult {
  enum class Status { exited, could_not_start, setup_failed };
  Status status = Status::exited;
  std::string setup_error;
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;
  // How this backend's pages of the app scheme are addressed: the app origin
  // that commands, platform queries and the first navigation go by.
  virtual core::AppOriginKind app_origin_kind() const = 0;
  // Serves every request of the app scheme "qor".
  virtual void set_app_scheme_handler(std::function<bundle::Response(const bundle::Request&)> handler) = 0;
  // Receives the messages that pages send on the command channel "qor".
  virtual void set_command_channel(std::function<void(Window& from, std::string message, Reply reply)> handler) = 0;
  // Injected at document start into every top-level page.
  virtual void set_document_start_script(std::string script) = 0;
  // Creates a window with its webview (main thread, after the loop exists).
  virtual std::variant<Window*, std::string> create_window(const WindowOptions& options) = 0;
  // Queues `task` on the main thread; callable from any thread.
  virtual void post(std::function<void()> task) = 0;
  // Creates the event loop, runs `setup` once when it is ready (an error text
  // ends the run), then dispatches events until the last window is closed.
  virtual RunResult run(std::function<std::optional<std::string>()> setup) = 0;
  // The clean-up of an orderly exit, for a process about to end without
  // leaving the loop (the update hand-off): closes every window as the
  // user's close button does, so each webview shuts its engine down and
  // releases what it holds. Main thread; the loop may still be running.
  virtual void before_exit() = 0;
};

// The backend of this platform.
std::unique_ptr<WindowShell> make_platform_shell(int& argc, char**& argv);

}  // namespace qor::shell
