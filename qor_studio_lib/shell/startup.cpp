/*
 * Assembles and runs the program in a fixed order: QA context, switches and local-service origin,
 * an Application whose one managed state is the update State, then a Runtime holding the
 * dispatcher, router and events, then the command handler and setup hook. Next, the context
 * (config, bridge script, content security policy) is built on a thread with a larger stack. The
 * shell then receives the app scheme handler, command channel and start script, and run() drives
 * the loop and calls setup. Application, Runtime and shell are never freed, because worker threads
 * may outlive the loop. Process-wide atomics and a mutex-guarded section answer queries for the
 * first-document time, the update settings and the registered updater section.
 */
#include "shell/startup.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <source_location>
#include <typeindex>

#include "commands/dispatcher.hpp"
#include "config/build_config.hpp"
#include "core/app_origin.hpp"
#include "core/qa_context.hpp"
#include "core/service_origin.hpp"
#include "shell/app_scheme.hpp"
#include "shell/bridge.hpp"
#include "shell/error_page.hpp"
#include "shell/main_window_events.hpp"
#include "studio_updater/settings.hpp"
#include "studio_updater/state.hpp"
#if QOR_LOCAL_SERVICE
#include "shell/automation.hpp"
#include "studio_updater/test_switches.hpp"
#endif

namespace qor::shell {
namespace {

// The directory part of the source path is stripped. Returning kFatalExitStatus lets callers write
// `return fatal(...)`.
int fatal(std::ostream& err, std::string_view message, std::source_location at = std::source_location::current()) {
  std::string_view file = at.file_name();
  if (const auto slash = file.find_last_of('/'); slash != std::string_view::npos) file = file.substr(slash + 1);
  err << "qor_studio: " << message << " (" << file << ":" << at.line() << ")" << std::endl;
  return kFatalExitStatus;
}

// The application as start-up assembles it.
class Application {
 public:
  // The application's managed state objects; one per type.
  template <typename T>
  bool manage(std::unique_ptr<T> state) {
    // try_emplace keeps the first object of each type: a second manage<T> returns false and the
    // new object is destroyed. A shared_ptr<void> built from a unique_ptr<T> keeps T's deleter.
    const auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(state)));
    return inserted;
  }
  template <typename T>
  T& state() {
    // at() throws std::out_of_range if T was never managed.
    return *static_cast<T*>(states_.at(std::type_index(typeid(T))).get());
  }

  std::function<void(Window&, std::string, Reply)> command_handler;
  std::function<std::optional<std::string>()> setup;

 private:
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

// What exists while the event loop runs.
struct Runtime {
  // Dispatcher tasks go through post, which drops them while shell is still null. events and pool
  // are declared before dispatcher, so they are constructed before it receives references to them.
  explicit Runtime(studio_updater::State& state) : dispatcher({state, events}, [this](auto task) { post(std::move(task)); }, pool) {}
  void post(std::function<void()> task) {
    if (shell) shell->post(std::move(task));
  }
  WindowShell* shell = nullptr;
  MainWindowEvents events;
  qor::commands::WorkerPool pool{2};
  qor::commands::Dispatcher dispatcher;
  std::unique_ptr<MessageRouter> router;
  Window* main_window = nullptr;
#if QOR_LOCAL_SERVICE
  std::unique_ptr<Automation> automation;
#endif
};

struct Switches {
  std::optional<std::string> service_origin;
  std::optional<std::string> automation_socket;
};

Switches read_switches(int argc, char** argv) {
  Switches s;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i] ? argv[i] : "";
    // A later occurrence of a switch overrides an earlier one. The cut lengths 17 and 20 are the
    // lengths of the two prefixes.
    if (a.starts_with("--service-origin=")) s.service_origin = std::string(a.substr(17));
    if (a.starts_with("--automation-socket=")) s.automation_socket = std::string(a.substr(20));
  }
  return s;
}

std::atomic<std::int64_t> first_served_ns{0};

void note_document_served() {
  std::int64_t expected = 0;
  // The relaxed load is a cheap early exit. The compare-exchange from 0 keeps only the first time,
  // even when concurrent requests race.
  if (first_served_ns.load(std::memory_order_relaxed) != 0) return;
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  first_served_ns.compare_exchange_strong(expected, now);
}

std::atomic<const studio_updater::State*> configured_state{nullptr};

std::mutex updater_mutex;
std::optional<nlohmann::json> updater_settings;

}  // namespace

AppContext build_context(core::AppOriginKind kind) {
  AppContext c;
  c.config = &qor::config::built_in(kind);
  std::optional<std::string_view> local_origin;
  // The loopback origin is given only in local-service builds. The policy admits the bridge script
  // by its hash source.
  if (qor::config::local_service_build()) local_origin = qor::config::service_origin();
  BridgeScript bridge = bridge_script(local_origin);
  c.bridge_script = std::move(bridge.text);
  c.html_policy = qor::config::content_security_policy(qor::config::built_in_service_origin(), {bridge.hash_source},
                                                       local_origin);
  return c;
}

bool run_on_context_thread(const std::function<void()>& build) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  if (pthread_attr_setstacksize(&attr, kContextThreadStack) != 0) {
    pthread_attr_destroy(&attr);
    return false;
  }
  pthread_t thread;
  // The thread takes ownership of the job through a unique_ptr, and the job is deleted here only
  // if the thread never started. Joining blocks the caller, so references captured by build stay
  // valid.
  auto* job = new std::function<void()>(build);
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
        (*f)();
        return nullptr;
      },
      job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete job;
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

void start_first_navigation(Window& window, core::AppOriginKind kind) {
  auto show_error = [&window] {
    // If even the error page cannot be loaded, the title is the last sign of failure.
    if (!window.navigate_to_string(kStartupErrorPage)) window.set_title(kStartupFailureTitle);
  };
  const std::string_view root = core::app_root_url(kind);
  // The app origin's service workers are cleared before the first real navigation. If the clear
  // cannot be issued, the error is shown at once; if it completes, a failed clear or navigation
  // also shows the error.
  const bool issued = window.clear_service_workers(core::service_worker_origin(kind), [&window, show_error, root](bool ok) {
    if (ok && window.navigate(root)) return;
    show_error();
  });
  if (!issued) show_error();
}

std::int64_t first_document_served_unix_ns() { return first_served_ns.load(); }

const studio_updater::Settings* configured_update_settings() {
  const auto* state = configured_state.load();
  return state ? &state->settings() : nullptr;
}

bool register_updater(const nlohmann::json& section) {
  // A refused section returns false and leaves any earlier registration in place.
  if (!qor::config::updater_registration_allowed(section)) return false;
  std::lock_guard lock(updater_mutex);
  updater_settings = section;
  return true;
}

const nlohmann::json* registered_updater() {
  std::lock_guard lock(updater_mutex);
  // The pointer refers to the stored optional, which later registrations overwrite in place.
  return updater_settings ? &*updater_settings : nullptr;
}

int run_program(int argc, char** argv, const ShellFactory& make_shell, std::ostream& err) {
  // 1. The QA context, before anything else exists.
  if (const auto word = qor::qa::initialise(argc, argv); !word.empty()) {
    return fatal(err, std::string(kQaContextInvalid) + ": " + std::string(word));
  }
  const Switches switches = read_switches(argc, argv);
#if QOR_LOCAL_SERVICE
  // Local-service builds run against a loopback service given on the command line.
  const std::string origin = switches.service_origin.value_or(std::string(config::build::kLocalServiceDefaultOrigin));
  if (!qor::config::set_local_service_origin(origin)) {
    return fatal(err, "--service-origin must be a loopback http origin such as http://127.0.0.1:8765, not \"" +
                          origin + "\"");
  }
#endif

  // 2. The application builder. It and the runtime live until the process
  // ends (worker threads may still use them after the loop ended).
  auto* app = new Application();
  // 3. The update-session state, the one managed state object.
  auto update_state = std::make_unique<studio_updater::State>();
  studio_updater::State& state = *update_state;
  // The installer of an update restarts the program with its own arguments.
  studio_updater::Settings update_settings = studio_updater::default_settings();
  // std::min(argc, 1) skips the program name, and copies nothing when argc is 0.
  update_settings.program_args.assign(argv + std::min(argc, 1), argv + argc);
#if QOR_LOCAL_SERVICE
  // Tests point the update session at their own HTTPS server.
  if (auto bad = studio_updater::apply_test_switches(update_settings, argc, argv)) return fatal(err, *bad);
#endif
  if (!app->manage(std::move(update_state))) {
    return fatal(err, "the update-session state is already managed");
  }
  // Never deleted, so the references captured in before_exit and the handlers stay valid for the
  // life of the process.
  Runtime& rt = *new Runtime(state);
  // The hand-off ends the process from inside the loop (on the main thread,
  // where the install command runs): the shell first cleans up as for an
  // orderly exit.
  update_settings.before_exit = [&rt] {
    if (rt.shell) rt.shell->before_exit();
  };
  state.configure(std::move(update_settings));
  // Published for configured_update_settings only after configure has run.
  configured_state.store(&state);

  // 4. The command handler.
  app->command_handler = [&rt](Window& from, std::string message, Reply reply) {
    // rt.shell is assigned before run starts, and messages arrive only from inside the loop.
    const qor::commands::Caller caller{from.label(), from.current_url(), rt.shell->app_origin_kind()};
    rt.router->on_message(caller, message, std::move(reply));
  };

  // 5. The setup hook.
  AppContext ctx;
  // ctx is captured by reference: it is still empty here and is filled by build_context before run
  // calls setup.
  app->setup = [&rt, &ctx, &switches]() -> std::optional<std::string> {
    const auto& windows = ctx.config->windows;
    if (windows.empty()) return std::string("the configuration has no window entry");
    const auto& entry = windows.front();
    WindowOptions options;
    options.label = entry.label;
    options.title = entry.title;
    // The window opens on about:blank; the real first navigation is posted after the window
    // exists.
    options.start_url = "about:blank";
    options.width = entry.width;
    options.height = entry.height;
    options.min_width = entry.min_width;
    options.min_height = entry.min_height;
    options.resizable = entry.resizable;
    options.zoom_hotkeys = entry.zoom_hotkeys;
    options.storage_name = ctx.config->identity.identifier;
    if (const auto* qa_dir = qor::qa::profile_directory()) options.data_directory = *qa_dir / "webview";
    auto created = rt.shell->create_window(options);
    if (auto* error = std::get_if<std::string>(&created)) return *error;
    Window* window = std::get<Window*>(created);
    rt.main_window = window;
    rt.events.set_window(window);
#if QOR_LOCAL_SERVICE
    if (switches.automation_socket) {
      auto started = start_automation(*switches.automation_socket, *window, *rt.shell);
      if (auto* error = std::get_if<std::string>(&started)) return "automation: " + *error;
      rt.automation = std::move(std::get<std::unique_ptr<Automation>>(started));
    }
#else
    (void)switches;
#endif
    // Posted rather than called, so it runs in the loop after setup has returned.
    rt.shell->post([window, kind = rt.shell->app_origin_kind()] { start_first_navigation(*window, kind); });
    register_updater(ctx.config->updater);
    return std::nullopt;
  };

  // The backend decides how the app origin is addressed; the context's
  // capability table follows it. The shell is only constructed here; it does
  // nothing before it runs.
  std::unique_ptr<WindowShell> made_shell = make_shell ? make_shell() : nullptr;
  // With no factory or no shell, QorScheme is assumed so the context can still be built; the
  // missing shell then fails as kRunFailed.
  const auto origin_kind = made_shell ? made_shell->app_origin_kind() : core::AppOriginKind::QorScheme;

  // 6. The application context, on its own thread with an 8 MiB stack.
  std::string context_error;
  // An exception leaving the thread function would end the process, so it is caught and turned
  // into context_error.
  const bool thread_ran = run_on_context_thread([&ctx, &context_error, origin_kind] {
    try {
      ctx = build_context(origin_kind);
    } catch (const std::exception& e) {
      context_error = e.what();
    } catch (...) {
      context_error = "unknown error";
    }
  });
  if (!thread_ran) return fatal(err, kContextThreadFailed);
  if (!context_error.empty()) return fatal(err, "failed to build the application context: " + context_error);

  // 7. Run.
  // The shell, like the runtime, lives until the process ends: worker
  // threads may still post to it after the loop has ended.
  WindowShell* shell = made_shell.release();
  if (!shell) return fatal(err, kRunFailed);
  rt.shell = shell;
  rt.events.attach(shell, ctx.config);
  rt.router = std::make_unique<MessageRouter>(*ctx.config, rt.dispatcher);
  // The policy is copied into the handler, and each served document records the first-served time.
  shell->set_app_scheme_handler([policy = ctx.html_policy](const bundle::Request& r) {
    bundle::Response response = bundle::serve(r, policy);
    note_document_served();
    return response;
  });
  shell->set_command_channel(app->command_handler);
  shell->set_document_start_script(ctx.bridge_script);
  const RunResult result = shell->run(app->setup);
  switch (result.status) {
    case RunResult::Status::could_not_start: return fatal(err, kRunFailed);
    case RunResult::Status::setup_failed: return fatal(err, std::string(kSetupFailedPrefix) + result.setup_error);
    case RunResult::Status::exited: break;
  }
  // The process ends now: asynchronous commands still running are abandoned,
  // not waited for.
  return 0;
}

int run(int argc, char** argv) {
  // argc and argv are captured by reference; the factory is called inside run_program while both
  // are still alive.
  return run_program(argc, argv, [&argc, &argv] { return make_platform_shell(argc, argv); }, std::cerr);
}

}  // namespace qor::shell
