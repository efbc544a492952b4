// The window shell on Windows: Win32 windows hosting WebView2 webviews,
// reached through our own COM declarations and a loader found at run time.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_contract.hpp"
#include "core/app_origin.hpp"
#include "platform/windows/com_handler.hpp"
#include "platform/windows/file_drop_target.hpp"
#include "platform/windows/webview2_com.hpp"
#include "qor/json_input.hpp"
#include "shell/navigation_rule.hpp"
#include "shell/window_shell.hpp"

namespace qor::shell {
namespace {

using namespace qor::webview2;

// The class of every top-level window, registered by register_classes with window_proc.
constexpr wchar_t kWindowClass[] = L"QorStudioWindow";
// The class of the hidden, message-only task window, whose window procedure is task_proc.
constexpr wchar_t kTaskClass[] = L"QorStudioTasks";
// WM_APP-range messages, which no system component sends. kRunTasks drains the task queue, and
// kRunSetup runs the setup callback once.
constexpr UINT kRunTasks = WM_APP + 1;
constexpr UINT kRunSetup = WM_APP + 2;
// Used by every origin check in this file and reported by app_origin_kind.
constexpr core::AppOriginKind kOriginKind = core::AppOriginKind::HttpHost;

using EnvironmentCompleted =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, kIidEnvironmentCompleted, HRESULT,
            ICoreWebView2Environment*>;
using ControllerCompleted = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    kIidControllerCompleted, HRESULT, ICoreWebView2Controller*>;
using DevToolsCompleted =
    Handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, kIidDevToolsCompleted, HRESULT, LPCWSTR>;
using ScriptAdded =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, kIidAddScriptCompleted, HRESULT, LPCWSTR>;
using ResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler, kIidWebResourceRequested,
                                  ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler, kIidNavigationStarting,
                                   ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler, kIidNewWindowRequested,
                                   ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using MessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler, kIidWebMessageReceived, ICoreWebView2*,
                                ICoreWebView2WebMessageReceivedEventArgs*>;

// Eight uppercase hex digits with a 0x prefix; for example, 5 gives "0x00000005". The 11
// characters plus terminator fit in the 16-byte buffer.
std::string hresult_text(HRESULT hr) {
  char buffer[16];
  wsprintfA(buffer, "0x%08lX", static_cast<unsigned long>(hr));
  return buffer;
}

// The scale of logical pixels on the window's monitor (the system's when
// the per-window query is not available).
double scale_for(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up once per process and kept in a static. Systems without the export get null and fall
  // back to the screen's DPI.
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  UINT dpi = 0;
  if (get_dpi && window) dpi = get_dpi(window);
  if (dpi == 0) {
    HDC screen = GetDC(nullptr);
    dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
  }
  // For example, 144 dpi gives a scale of 1.5. If both queries give zero, the scale falls back to
  // 1.0 rather than making windows zero-sized.
  return dpi ? dpi / 96.0 : 1.0;
}

// Called by run before any window is created, so every window of the program gets the chosen
// awareness.
void become_dpi_aware() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  const auto set_context = reinterpret_cast<SetContextFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  if (set_context && set_context(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) return;
  // Fallback when per-monitor awareness cannot be set: system-wide awareness only.
  SetProcessDPIAware();
}

// Returns an empty path when the lookup fails. CoTaskMemFree runs either way, since the
// known-folder call's buffer must be freed even on failure and a null pointer is accepted.
std::filesystem::path local_app_data() {
  PWSTR path = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) out = path;
  CoTaskMemFree(path);
  return out;
}

class Win32Shell;

// One top-level window with its webview objects, its drop target and the bookkeeping for its own
// navigations. It is owned by Win32Shell's list.
class Win32Window final : public Window {
 public:
  Win32Window(Win32Shell& shell, std::string label, int min_width, int min_height)
      : shell_(shell), label_(std::move(label)), min_width_(min_width), min_height_(min_height) {}

  const std::string& label() const override { return label_; }

  std::optional<std::string> current_url() const override {
    if (!webview_) return std::nullopt;
    LPWSTR uri = nullptr;
    if (FAILED(webview_->get_Source(&uri)) || !uri) return std::nullopt;
    return take_task_string(uri);
  }

  bool navigate(std::string_view url) override {
    if (!webview_ || url.empty()) return false;
    shell_requested_ = std::string(url);
    return SUCCEEDED(webview_->Navigate(widen(url).c_str()));
  }

  bool navigate_to_string(std::string_view html) override {
    if (!webview_) return false;
    // Marks that the next data: navigation is the program's own.
    string_requested_ = true;
    return SUCCEEDED(webview_->NavigateToString(widen(html).c_str()));
  }

  // True, once, for the navigation the program itself asked for last (a
  // document given as text arrives as a "data:" address); every other
  // navigation is the page's own and follows the navigation rule.
  bool take_shell_request(std::string_view uri) {
    if (string_requested_ && uri.starts_with("data:")) {
      string_requested_ = false;
      return true;
    }
    if (shell_requested_.empty()) return false;
    const bool match = uri == shell_requested_ || uri == shell_requested_ + "/";
    // Cleared on a match, so a later navigation to the same address meets the page rule.
    if (match) shell_requested_.clear();
    return match;
  }

  void set_title(std::string_view title) override {
    if (hwnd_) SetWindowTextW(hwnd_, widen(title).c_str());
  }

  std::string title() const override {
    if (!hwnd_) return {};
    // Sized for the text plus its terminator, then trimmed to the count actually copied, which
    // excludes the terminator.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
  }

  void run_script(std::string_view script) override {
    // Fire and forget: no completion handler, so the result and any failure are not seen.
    if (webview_) webview_->ExecuteScript(widen(script).c_str(), nullptr);
  }

  void evaluate(std::string_view, std::function<void(bool, std::string)> done) override {
    // Awaiting a page's promise needs a reply channel of its own; nothing on
    // this backend asks for it.
    done(false, "evaluation is not available on this backend");
  }

  void deliver_event(std::string_view event, const nlohmann::json& payload) override {
    // Every event goes out in one envelope, {"qor":"event","event":…,"payload":…}, that the page's
    // bridge tells apart from replies.
    post_json({{"qor", "event"}, {"event", std::string(event)}, {"payload", payload}});
  }

  bool clear_service_workers(std::string_view origin, std::function<void(bool)> done) override {
    if (!webview_) return false;
    const std::string parameters = "{\"origin\":" + nlohmann::json(std::string(origin)).dump() +
                                   ",\"storageTypes\":\"service_workers\"}";
    // The returned bool only says whether the call was issued. done runs later from the completion
    // handler with the protocol call's own success.
    const HRESULT hr = with_handler<DevToolsCompleted>(
        [done = std::move(done)](HRESULT result, LPCWSTR) {
          done(SUCCEEDED(result));
          return S_OK;
        },
        [&](DevToolsCompleted* handler) {
          return webview_->CallDevToolsProtocolMethod(L"Storage.clearDataForOrigin", widen(parameters).c_str(),
                                                      handler);
        });
    return SUCCEEDED(hr);
  }

  void close() override {
    // Posted rather than sent, so the window closes from the message loop and not inside the
    // caller's stack.
    if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  }

  void on_load_finished(std::function<void(const std::string&)> observer) override {
    load_observers_.push_back(std::move(observer));
  }

  // Answers one command of the page.
  void post_json(const nlohmann::json& message) {
    if (!webview_) return;
    // With error_handler_t::replace, invalid UTF-8 in strings becomes replacement characters
    // instead of making dump throw.
    const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    webview_->PostWebMessageAsJson(widen(text).c_str());
  }

  // The app origin's page may hear events; nothing else may.
  bool shows_app_origin() const {
    // A window with no webview or no readable address does not count as showing the app origin.
    const auto url = current_url();
    if (!url) return false;
    const auto origin = qor::commands::origin_of(*url);
    return origin && core::is_app_origin(kOriginKind, *origin);
  }

  std::optional<std::string> build(const WindowOptions& options);
  void on_destroyed();

  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  HWND hwnd() const { return hwnd_; }

 private:
  std::optional<std::string> attach(ICoreWebView2Environment* environment, ICoreWebView2Controller* controller,
                                    const WindowOptions& options);
  // Sizes the webview to the whole client area. This runs on every WM_SIZE and once after attach.
  void resize_webview() {
    if (!controller_ || !hwnd_) return;
    RECT bounds{};
    GetClientRect(hwnd_, &bounds);
    controller_->put_Bounds(bounds);
  }
  void register_drop_target(HWND window);

  Win32Shell& shell_;
  std::string label_;
  int min_width_, min_height_;
  HWND hwnd_ = nullptr;
  Ref<ICoreWebView2Environment> environment_;
  Ref<ICoreWebView2Controller> controller_;
  Ref<ICoreWebView2> webview_;
  // Holds the reference from new. on_destroyed releases it after revoking every registration.
  windows::FileDropTarget* drop_target_ = nullptr;
  // Only the handles whose registration succeeded, so on_destroyed revokes exactly those.
  std::vector<HWND> drop_windows_;
  std::vector<std::function<void(const std::string&)>> load_observers_;
  // The program's pending navigation address; empty when there is none.
  std::string shell_requested_;
  bool string_requested_ = false;
};

// Owns the message loop, the task queue, the loader library and every window. All window and
// webview work happens on the thread that calls run; only post may be called from other threads.
class Win32Shell final : public WindowShell {
 public:
  core::AppOriginKind app_origin_kind() const override { return kOriginKind; }

  void set_app_scheme_handler(std::function<bundle::Response(const bundle::Request&)> handler) override {
    scheme_handler_ = std::move(handler);
  }
  void set_command_channel(std::function<void(Window&, std::string, Reply)> handler) override {
    command_handler_ = std::move(handler);
  }
  void set_document_start_script(std::string script) override { start_script_ = std::move(script); }

  std::variant<Window*, std::string> create_window(const WindowOptions& options) override {
    // The window joins windows_ before build and stays even when build fails, so pointers already
    // handed to callbacks stay valid.
    auto holder = std::make_unique<Win32Window>(*this, options.label, options.min_width, options.min_height);
    Win32Window* window = holder.get();
    windows_.push_back(std::move(holder));
    // Error text wins over the window pointer.
    if (auto error = window->build(options)) return *error;
    return static_cast<Window*>(window);
  }

  // The lock guards only the queue. A task posted before the task window exists is queued without
  // a message, and run sends one for it later.
  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(tasks_mutex_);
      tasks_.push_back(std::move(task));
    }
    if (task_window_) PostMessageW(task_window_, kRunTasks, 0, 0);
  }

  RunResult run(std::function<std::optional<std::string>()> setup) override {
    // OLE, not just COM, must be initialised for RegisterDragDrop to work in the windows.
    if (FAILED(OleInitialize(nullptr))) return {RunResult::Status::could_not_start, {}};
    become_dpi_aware();
    if (!register_classes()) return {RunResult::Status::could_not_start, {}};
    // A message-only window, parented to HWND_MESSAGE, that only carries the private messages.
    // Passing this lets task_proc find the shell.
    task_window_ = CreateWindowExW(0, kTaskClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), this);
    if (!task_window_) return {RunResult::Status::could_not_start, {}};
    setup_ = std::move(setup);
    // The loop is ready once it dispatches; setup runs as its first message.
    PostMessageW(task_window_, kRunSetup, 0, 0);
    {
      std::lock_guard lock(tasks_mutex_);
      // Tasks queued by post before the task window existed had no message sent, so one is sent
      // now.
      if (!tasks_.empty()) PostMessageW(task_window_, kRunTasks, 0, 0);
    }
    MSG msg;
    // Stops on WM_QUIT, which returns 0, and on a failing GetMessageW, which returns -1.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // A setup error outranks a normal exit, even though the loop ended the same way.
    if (setup_error_) return {RunResult::Status::setup_failed, *setup_error_};
    return {RunResult::Status::exited, {}};
  }

  // Each open window is destroyed as its close button would: its drop
  // target is revoked and its webview controller closed, which ends the
  // engine's processes for it; the last one ends the loop.
  void before_exit() override {
    // Destroying sends WM_DESTROY, whose on_destroyed clears the handle, so a second call skips
    // windows already gone.
    for (auto& window : windows_) {
      if (HWND hwnd = window->hwnd()) DestroyWindow(hwnd);
    }
  }

  // Runs the message loop until `done` holds; false when the loop was asked
  // to end meanwhile (the quit request is kept for the outer loop).
  bool pump_until(const std::function<bool()>& done) {
    MSG msg;
    while (!done()) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got <= 0) {
        // WM_QUIT is posted again so run's outer loop also ends, keeping its exit code; a
        // GetMessageW error becomes exit code 1.
        PostQuitMessage(got == 0 ? static_cast<int>(msg.wParam) : 1);
        return false;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return true;
  }

  // A window counts as open from its creation, so that closing it while its
  // webview is still being created ends the program too.
  void window_opened() { ++open_windows_; }
  void window_closed() {
    // The last window to close ends the program. A setup that opens no window keeps the loop
    // running until something else quits it.
    if (--open_windows_ == 0) PostQuitMessage(0);
  }

  const std::string& start_script() const { return start_script_; }

  bundle::Response serve(const bundle::Request& request) const {
    // Without a handler, every request gets an empty 404.
    if (scheme_handler_) return scheme_handler_(request);
    bundle::Response refused;
    refused.status = 404;
    return refused;
  }

  void command(Win32Window& from, std::string body, Reply reply) {
    if (!command_handler_) {
      // Without a command handler, every command gets the same error reply.
      reply(R"({"ok":false,"error":"malformed bridge message"})");
      return;
    }
    command_handler_(from, std::move(body), std::move(reply));
  }

  // The loader, loaded once, from the program's folder or System32 only.
  CreateEnvironmentWithOptions loader_entry() {
    if (!loader_) {
      // Loaded on the first call and kept in loader_. Later calls only look up the export again.
      loader_ = LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                               LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    if (!loader_) return nullptr;
    return reinterpret_cast<CreateEnvironmentWithOptions>(
        reinterpret_cast<void*>(GetProcAddress(loader_, kCreateEnvironmentName)));
  }

 private:
  static LRESULT CALLBACK task_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE is the first message that carries the creation parameter. Messages before it
    // find no shell and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message == kRunTasks) {
      self->run_tasks();
      return 0;
    }
    if (self && message == kRunSetup) {
      // Cleared before the call, so a second kRunSetup, or one dispatched while setup pumps
      // messages in build, finds nothing to run.
      auto setup = std::move(self->setup_);  // runs once, then dropped
      self->setup_ = nullptr;
      if (setup) {
        if (auto error = setup()) {
          self->setup_error_ = std::move(*error);
          // Ends the loop, and run then reports setup_failed with the stored text.
          PostQuitMessage(1);
        }
      }
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Each message after WM_NCCREATE reaches the Win32Window that was passed to CreateWindowExW.
    auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (window) return window->handle(hwnd, message, wparam, lparam);
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  bool register_classes() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW tasks{};
    tasks.cbSize = sizeof tasks;
    tasks.lpfnWndProc = &Win32Shell::task_proc;
    tasks.hInstance = instance;
    tasks.lpszClassName = kTaskClass;
    WNDCLASSEXW main{};
    main.cbSize = sizeof main;
    main.style = CS_HREDRAW | CS_VREDRAW;
    main.lpfnWndProc = &Win32Shell::window_proc;
    main.hInstance = instance;
    main.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // Icon resource 1 of the executable. When there is none, the window gets no custom icon.
    main.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    main.lpszClassName = kWindowClass;
    // Both classes must register; if either fails, run stops with could_not_start.
    return RegisterClassExW(&tasks) && RegisterClassExW(&main);
  }

  void run_tasks() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(tasks_mutex_);
      // Swapped under the lock and run outside it. Tasks may call post without deadlock, and the
      // tasks they add run in a later batch.
      batch.swap(tasks_);
    }
    for (auto& task : batch) task();
  }

  std::function<bundle::Response(const bundle::Request&)> scheme_handler_;
  std::function<void(Window&, std::string, Reply)> command_handler_;
  std::string start_script_;
  std::function<std::optional<std::string>()> setup_;
  std::optional<std::string> setup_error_;
  HWND task_window_ = nullptr;
  HMODULE loader_ = nullptr;
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  // Windows are never removed, so the pointers given to callers and to handlers stay valid for the
  // shell's lifetime.
  std::list<std::unique_ptr<Win32Window>> windows_;
  // Counts windows from creation to WM_DESTROY, including those whose webview is still being
  // created.
  int open_windows_ = 0;
};

std::optional<std::string> Win32Window::build(const WindowOptions& options) {
  DWORD style = WS_OVERLAPPEDWINDOW;
  // A window that cannot be resized loses its sizing border and its maximize button.
  if (!options.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  // The system scale, because no window exists yet. For example, width 800 at 1.5 asks for a
  // 1200-pixel client area, which AdjustWindowRectEx then grows by the frame.
  const double scale = scale_for(nullptr);
  RECT frame{0, 0, static_cast<LONG>(options.width * scale), static_cast<LONG>(options.height * scale)};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  hwnd_ = CreateWindowExW(0, kWindowClass, widen(options.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                          frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                          GetModuleHandleW(nullptr), this);
  if (!hwnd_) return "the main window could not be created (" + hresult_text(HRESULT_FROM_WIN32(GetLastError())) + ")";
  // Counted before the webview exists, so closing the window during creation still ends the
  // program.
  shell_.window_opened();
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  SetForegroundWindow(hwnd_);

  const auto create_environment = shell_.loader_entry();
  if (!create_environment) return std::string("the WebView2 loader (WebView2Loader.dll) is not available");

  // Without a data directory, the default is the local application data folder plus the storage
  // name, or qor-studio when that name is empty, plus webview.
  std::filesystem::path data = options.data_directory
                                   ? *options.data_directory
                                   : local_app_data() / widen(options.storage_name.empty() ? "qor-studio"
                                                                                           : options.storage_name) /
                                         L"webview";
  std::error_code ignored;
  // Failure is ignored here, because environment creation reports any real problem with the
  // folder.
  std::filesystem::create_directories(data, ignored);

  // Environment, then controller; both complete through the message loop.
  // What the completions write outlives this call should they come late.
  struct Creation {
    WindowOptions options;
    bool finished = false;
    HRESULT failure = S_OK;
    std::optional<std::string> attach_error;
  };
  // Shared with both completion handlers, so a completion arriving after build returned still
  // writes into live memory.
  auto creation = std::make_shared<Creation>();
  creation->options = options;
  const HRESULT started = with_handler<EnvironmentCompleted>(
      [this, creation](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        // Start-up already ended, so this result is dropped.
        if (creation->finished) return S_OK;  // start-up gave up meanwhile
        if (FAILED(result) || !environment) {
          creation->failure = FAILED(result) ? result : E_POINTER;
          creation->finished = true;
          return S_OK;
        }
        // The environment is kept alive by the inner handler's capture until the controller
        // completes.
        auto env = Ref<ICoreWebView2Environment>::share(environment);
        const HRESULT hr = with_handler<ControllerCompleted>(
            [this, creation, env](HRESULT result2, ICoreWebView2Controller* controller) -> HRESULT {
              if (creation->finished) return S_OK;  // start-up gave up meanwhile
              // on_destroyed cleared hwnd_, so the controller is not attached to a window that is
              // gone.
              if (!hwnd_) {  // the window was closed meanwhile: nothing to attach to
                creation->finished = true;
                return S_OK;
              }
              if (FAILED(result2) || !controller) {
                creation->failure = FAILED(result2) ? result2 : E_POINTER;
              } else {
                creation->attach_error = attach(env.get(), controller, creation->options);
              }
              creation->finished = true;
              return S_OK;
            },
            [&](ControllerCompleted* handler) { return env->CreateCoreWebView2Controller(hwnd_, handler); });
        // A call that fails outright sends no completion, so start-up is ended here.
        if (FAILED(hr)) {
          creation->failure = hr;
          creation->finished = true;
        }
        return S_OK;
      },
      [&](EnvironmentCompleted* handler) {
        // The path string lives until create_environment returns. The handler then runs from the
        // message loop that is pumped below.
        return create_environment(nullptr, data.wstring().c_str(), nullptr, handler);
      });
  if (FAILED(started)) return "the WebView2 environment could not be created (" + hresult_text(started) + ")";
  // Blocks build, but keeps dispatching messages so the completions and the window's own messages
  // run.
  const bool pumped = shell_.pump_until([&] { return creation->finished; });
  // Set even when the pump stopped early, so any completion arriving later does nothing.
  creation->finished = true;
  // A window the user closed meanwhile ends the program as any closed window
  // does; start-up goes on without a webview until the loop ends.
  if (!hwnd_) return std::nullopt;
  // A closed window is checked first, so closing during start-up is not reported as an error.
  if (!pumped) return std::string("the program was closed while the webview was created");
  if (FAILED(creation->failure)) return "the webview could not be created (" + hresult_text(creation->failure) + ")";
  return creation->attach_error;
}

std::optional<std::string> Win32Window::attach(ICoreWebView2Environment* environment,
                                               ICoreWebView2Controller* controller, const WindowOptions& options) {
  environment_ = Ref<ICoreWebView2Environment>::share(environment);
  controller_ = Ref<ICoreWebView2Controller>::share(controller);
  // Getting the ICoreWebView2 is the one step without which the window cannot work.
  if (FAILED(controller_->get_CoreWebView2(webview_.put())) || !webview_) {
    return std::string("the webview has no ICoreWebView2 interface");
  }
  Ref<ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) {
    settings->put_IsWebMessageEnabled(TRUE);
    // Zoom shortcuts are turned on only when the options ask for them.
    settings->put_IsZoomControlEnabled(options.zoom_hotkeys ? TRUE : FALSE);
    // Host objects are forbidden, so the page cannot reach native objects through the webview.
    settings->put_AreHostObjectsAllowed(FALSE);
  }

  // The app origin: every request under the reserved host is served from the
  // bundle, judged in the app scheme's own form.
  for (const wchar_t* filter : {L"http://qor.localhost/*", L"https://qor.localhost/*"}) {
    // Any failure stops attach before a handler is registered.
    const HRESULT hr = webview_->AddWebResourceRequestedFilter(filter, kWebResourceContextAll);
    if (FAILED(hr)) return "the app origin could not be served (" + hresult_text(hr) + ")";
  }
  // One token variable is reused for every registration. The shell never removes these handlers,
  // so the tokens are not kept.
  EventToken token{};
  HRESULT hr = with_handler<ResourceRequested>(
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        Ref<ICoreWebView2WebResourceRequest> request;
        if (!args || FAILED(args->get_Request(request.put())) || !request) return S_OK;
        LPWSTR uri = nullptr, method = nullptr;
        request->get_Uri(&uri);
        request->get_Method(&method);
        bundle::Request r;
        r.uri = core::app_scheme_request_uri(take_task_string(uri));
        // A request without a readable method is served as GET.
        r.method = method ? take_task_string(method) : "GET";
        const bundle::Response served = shell_.serve(r);
        std::wstring headers;
        // Builds one line per header; for example, Content-Type with text/html gives
        // "Content-Type: text/html\r\n".
        for (const auto& [name, value] : served.headers) headers += widen(name) + L": " + widen(value) + L"\r\n";
        // The body bytes are copied into a memory stream for the response.
        Ref<IStream> body(SHCreateMemStream(reinterpret_cast<const BYTE*>(served.body.data()),
                                            static_cast<UINT>(served.body.size())));
        Ref<ICoreWebView2WebResourceResponse> response;
        // Only two reason phrases: any 2xx status gets OK, and everything else, such as 404 or
        // 500, gets Not Found.
        const wchar_t* reason = served.status >= 200 && served.status < 300 ? L"OK" : L"Not Found";
        if (SUCCEEDED(environment_->CreateWebResourceResponse(body.get(), served.status, reason, headers.c_str(),
                                                              response.put())) &&
            response) {
          // If the response cannot be built, the args keep their own response.
          args->put_Response(response.get());
        }
        return S_OK;
      },
      [&](ResourceRequested* handler) { return webview_->add_WebResourceRequested(handler, &token); });
  if (FAILED(hr)) return "the app origin could not be served (" + hresult_text(hr) + ")";

  // Commands: only from a page of the app origin.
  hr = with_handler<MessageReceived>(
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        if (!args) return S_OK;
        LPWSTR source = nullptr;
        if (FAILED(args->get_Source(&source))) return S_OK;
        const auto origin = qor::commands::origin_of(take_task_string(source));
        // A message from any page outside the app origin is dropped without a reply.
        if (!origin || !core::is_app_origin(kOriginKind, *origin)) return S_OK;
        LPWSTR text = nullptr;
        if (FAILED(args->TryGetWebMessageAsString(&text)) || !text) return S_OK;
        // The envelope's id is copied into the reply: its nesting is bounded
        // like the command's own.
        const auto envelope = qor::json_input::parse(take_task_string(text));
        // An envelope that is not an object, lacks id, or has a body that is not a string is
        // dropped without a reply.
        if (!envelope.is_object() || !envelope.contains("id") || !envelope.contains("body") ||
            !envelope["body"].is_string()) {
          return S_OK;
        }
        shell_.command(*this, envelope["body"].get<std::string>(),
                       [this, id = envelope["id"]](std::string reply) {
                         post_json({{"qor", "reply"}, {"id", id}, {"reply", std::move(reply)}});
                       });
        return S_OK;
      },
      [&](MessageReceived* handler) { return webview_->add_WebMessageReceived(handler, &token); });
  if (FAILED(hr)) return "the command channel could not be registered (" + hresult_text(hr) + ")";

  // The window stays on the app origin: a page (a link, a script, a dropped
  // file, a redirect) cannot take it anywhere else, and opens no window.
  // Only the program's own navigations (start-up, the error page) go
  // elsewhere, and local files never load, whoever asks.
  hr = with_handler<NavigationStarting>(
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        LPWSTR uri = nullptr;
        if (!args || FAILED(args->get_Uri(&uri))) return S_OK;
        const std::string address = take_task_string(uri);
        // Case-insensitive match on the first five characters, so FILE: and File: are caught too.
        // Shorter addresses just compare what they have.
        const bool file =
            CompareStringOrdinal(widen(address.substr(0, 5)).c_str(), -1, L"file:", -1, TRUE) == CSTR_EQUAL;
        BOOL redirected = FALSE;
        // An unknown redirect state counts as redirected, so it gets no shell exemption.
        if (FAILED(args->get_IsRedirected(&redirected))) redirected = TRUE;
        // For example, a start address that redirects elsewhere loses its exemption and must pass
        // the page rule.
        if (!file && !redirected && take_shell_request(address)) return S_OK;
        // A file: address is cancelled here even when the page rule would allow it.
        if (!file && page_navigation_allowed(address, kOriginKind)) return S_OK;
        args->put_Cancel(TRUE);
        return S_OK;
      },
      [&](NavigationStarting* handler) { return webview_->add_NavigationStarting(handler, &token); });
  if (FAILED(hr)) return "the navigation guard could not be registered (" + hresult_text(hr) + ")";
  hr = with_handler<NewWindowRequested>(
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        // Handled without a window: the page's window.open gets nothing.
        if (args) args->put_Handled(TRUE);
        return S_OK;
      },
      [&](NewWindowRequested* handler) { return webview_->add_NewWindowRequested(handler, &token); });
  if (FAILED(hr)) return "the window guard could not be registered (" + hresult_text(hr) + ")";

  if (!shell_.start_script().empty()) {
    // The completion is ignored; only the call's own HRESULT can fail attach.
    hr = with_handler<ScriptAdded>([](HRESULT, LPCWSTR) { return S_OK; },
                                   [&](ScriptAdded* handler) {
                                     return webview_->AddScriptToExecuteOnDocumentCreated(
                                         widen(shell_.start_script()).c_str(), handler);
                                   });
    if (FAILED(hr)) return "the bridge could not be added (" + hresult_text(hr) + ")";
  }

  // Made visible and sized only once every guard and handler is in place.
  controller_->put_IsVisible(TRUE);
  resize_webview();
  // The host window first, then every descendant: the webview's child windows exist by now and
  // would otherwise keep their own drop targets.
  register_drop_target(hwnd_);
  EnumChildWindows(
      hwnd_,
      [](HWND child, LPARAM self) -> BOOL {
        reinterpret_cast<Win32Window*>(self)->register_drop_target(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(this));
  // The start navigation comes last, so every guard is active before the first page loads.
  if (!options.start_url.empty() && !navigate(options.start_url)) {
    return "the webview refused its start address " + options.start_url;
  }
  return std::nullopt;
}

void Win32Window::register_drop_target(HWND window) {
  if (!drop_target_) {
    // Created once per window and shared by every handle registered. Reports reach the page only
    // while it shows the app origin.
    drop_target_ = new windows::FileDropTarget(hwnd_, [this](const char* event, nlohmann::json payload) {
      if (shows_app_origin()) deliver_event(event, payload);
    });
  }
  // The webview's own target would open a dropped file in place of the UI.
  RevokeDragDrop(window);
  // Recorded only on success, so on_destroyed revokes exactly what was registered.
  if (SUCCEEDED(RegisterDragDrop(window, drop_target_))) drop_windows_.push_back(window);
}

void Win32Window::on_destroyed() {
  // Revoking first drops OLE's references to the target before the shell releases its own.
  for (HWND w : drop_windows_) RevokeDragDrop(w);
  drop_windows_.clear();
  if (drop_target_) drop_target_->Release();
  drop_target_ = nullptr;
  if (controller_) controller_->Close();
  webview_ = Ref<ICoreWebView2>();
  controller_ = Ref<ICoreWebView2Controller>();
  environment_ = Ref<ICoreWebView2Environment>();
  // A null hwnd_ tells build's pending completions that the window is gone.
  hwnd_ = nullptr;
  // Last, because closing the final window posts the quit message.
  shell_.window_closed();
}

LRESULT Win32Window::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      resize_webview();
      return 0;
    case WM_MOVE:
      // The webview is told about every move of the host window.
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const double scale = scale_for(hwnd);
      // The minimum client size, scaled by this window's own DPI. For example, 400×300 at 1.25
      // gives 500×375 before the frame is added.
      RECT frame{0, 0, static_cast<LONG>(min_width_ * scale), static_cast<LONG>(min_height_ * scale)};
      AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE, 0);
      info->ptMinTrackSize.x = frame.right - frame.left;
      info->ptMinTrackSize.y = frame.bottom - frame.top;
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Takes the size and place suggested for the new DPI, so the window keeps its logical size
      // on the new monitor.
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DESTROY:
      on_destroyed();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

// The arguments are not used on this platform.
std::unique_ptr<WindowShell> make_platform_shell(int&, char**&) { return std::make_unique<Win32Shell>(); }

}  // namespace qor::shell
