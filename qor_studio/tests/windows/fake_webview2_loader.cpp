// A stand-in for the WebView2 loader and runtime, built once per behaviour
// (FAKE_CASE) as "WebView2Loader.dll". It hands out fake environment,
// controller and webview objects, writes every call it sees as one line to
// the file named by QOR_FAKE_WEBVIEW2_LOG, plays a few page requests and
// messages once the app origin is navigated to, and finally records the
// window's title, its client size and its smallest client size, and closes
// the window.
#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "platform/windows/com_handler.hpp"
#include "platform/windows/webview2_com.hpp"

// FAKE_CASE is compared with one of these values at a time, so a build with any other value
// behaves like CASE_NORMAL.
#define CASE_NORMAL 1
#define CASE_DEVTOOLS_FAILS 2            // the DevTools call completes with a failure
#define CASE_DEVTOOLS_REFUSED_NO_PAGE 3  // the call is refused and so is NavigateToString
#define CASE_ENVIRONMENT_FAILS 4         // the environment cannot be created
#define CASE_CLOSED_WHILE_CREATED 5      // the window is closed before the controller is ready

using namespace qor::webview2;

namespace {

// The log path is read again on every call. If the variable is unset, or the path does not fit in
// MAX_PATH characters (GetEnvironmentVariableA then returns the size it needs), nothing is
// written.
void log_line(const std::string& line) {
  char path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableA("QOR_FAKE_WEBVIEW2_LOG", path, sizeof path);
  if (n == 0 || n >= sizeof path) return;
  // Append mode keeps the lines of every call in order, and binary mode keeps each newline a bare
  // '\n'. Closing after each line means nothing is lost when the process is ended with
  // ExitProcess.
  if (FILE* f = std::fopen(path, "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

// FILETIME counts 100-nanosecond ticks from 1601. Subtracting the ticks up to 1970 and multiplying
// by 100 gives nanoseconds since the Unix epoch.
long long unix_ns() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  const unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<long long>(ticks - 116444736000000000ULL) * 100;
}

// Work run later from the host's message loop, as the runtime's callbacks are.
std::map<UINT_PTR, std::function<void()>>& timers() {
  // Keyed by the id SetTimer returns; an entry lives from the call to later() until its timer
  // first fires.
  static std::map<UINT_PTR, std::function<void()>> t;
  return t;
}
// Each piece of work runs once, because the callback kills its own timer. It runs only when this
// thread's message loop dispatches WM_TIMER, never inside the call that scheduled it, even with
// delay_ms 0.
void later(std::function<void()> work, UINT delay_ms = 0) {
  const UINT_PTR id = SetTimer(nullptr, 0, delay_ms, [](HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    auto it = timers().find(timer);
    if (it == timers().end()) return;
    // The work is moved out and erased before it runs, so work that schedules more work through
    // later() changes the map without touching the entry being run.
    auto work = std::move(it->second);
    timers().erase(it);
    work();
  });
  // Stored after SetTimer returns, which is early enough: the callback can only run once this
  // thread's message loop dispatches the timer.
  timers()[id] = std::move(work);
}

// Copies the text and its terminator into COM task memory, which the caller frees with
// CoTaskMemFree. For example, L"abc" takes (3 + 1) * 2 = 8 bytes. The result is null if the
// allocation fails.
LPWSTR task_string(const std::wstring& text) {
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy) memcpy(copy, text.c_str(), bytes);
  return copy;
}

// Reference counting shared by every fake. The count starts at 1, so whoever creates an object
// with new owns one reference and must Release it. The last Release deletes through the virtual
// destructor.
template <typename I>
class Unknown : public I {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<I*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  virtual ~Unknown() = default;

 private:
  ULONG refs_ = 1;
};

// Both adding and removing a handler for such an event fail with E_NOTIMPL.
#define UNUSED_EVENT(name)                                                                                   \
  HRESULT STDMETHODCALLTYPE add_##name(IUnknown*, EventToken*) override { return E_NOTIMPL; }              \
  HRESULT STDMETHODCALLTYPE remove_##name(EventToken) override { return E_NOTIMPL; }
// The setting cannot be read, but writes to it are accepted and ignored, so the host can set it
// without getting an error.
#define UNUSED_BOOL(name)                                                                                    \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL*) override { return E_NOTIMPL; }                                \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL) override { return S_OK; }

// Keeps only what the log reports: the status, the header text and the body's size. The size is
// read once through IStream::Stat, and the body itself is never read. size_ stays 0 when there is
// no body or Stat fails.
class FakeResponse final : public Unknown<ICoreWebView2WebResourceResponse> {
 public:
  FakeResponse(int status, std::wstring headers, IStream* body) : status_(status), headers_(std::move(headers)) {
    if (body) {
      STATSTG stat{};
      if (SUCCEEDED(body->Stat(&stat, STATFLAG_NONAME))) size_ = stat.cbSize.QuadPart;
    }
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }

  // Public so that FakeWebView::request can read the handler's answer after the handler returns.
  int status_;
  std::wstring headers_;
  unsigned long long size_ = 0;
};

class FakeRequest final : public Unknown<ICoreWebView2WebResourceRequest> {
 public:
  FakeRequest(std::wstring uri, std::wstring method) : uri_(std::move(uri)), method_(std::move(method)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = task_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = task_string(method_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(IUnknown**) override { return E_NOTIMPL; }

 private:
  std::wstring uri_, method_;
};

class FakeResourceArgs final : public Unknown<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // Takes over the caller's reference to request. That reference, and any response that was set,
  // are released when the arguments are destroyed.
  explicit FakeResourceArgs(FakeRequest* request) : request_(request) {}
  ~FakeResourceArgs() override {
    request_->Release();
    if (response_) response_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    request_->AddRef();
    *request = request_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) override { return E_NOTIMPL; }
  // The new response gets its reference before the old one is released, so setting the same
  // response twice keeps it alive. The cast relies on each response coming from
  // FakeEnvironment::CreateWebResourceResponse.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    if (response) response->AddRef();
    if (response_) response_->Release();
    response_ = static_cast<FakeResponse*>(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown**) override { return E_NOTIMPL; }
  // Always kWebResourceContextAll, whatever context the filter was registered with.
  HRESULT STDMETHODCALLTYPE get_ResourceContext(WebResourceContext* context) override {
    *context = kWebResourceContextAll;
    return S_OK;
  }

  FakeRequest* request_;
  FakeResponse* response_ = nullptr;
};

// The guard's answer is read from cancel_ after its handler returns. Every navigation reports
// itself as user-initiated, not redirected, with navigation id 1.
class FakeNavigationArgs final : public Unknown<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit FakeNavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = task_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = 1;
    return S_OK;
  }

  // Starts FALSE, so a handler that never calls put_Cancel allows the navigation.
  BOOL cancel_ = FALSE;

 private:
  std::wstring uri_;
};

// play_page reads both public fields. The request counts as refused only when the handler marked
// it handled without supplying a window through put_NewWindow.
class FakeNewWindowArgs final : public Unknown<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit FakeNewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = task_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
    window_given_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(IUnknown**) override { return E_NOTIMPL; }

  BOOL handled_ = FALSE;
  bool window_given_ = false;

 private:
  std::wstring uri_;
};

class FakeMessageArgs final : public Unknown<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  FakeMessageArgs(std::wstring source, std::wstring text) : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = task_string(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = task_string(text_);
    return S_OK;
  }

 private:
  std::wstring source_, text_;
};

// get_Settings builds a fresh object on each call, so nothing set here is remembered. Only the
// web-message and zoom-control writes are logged.
class FakeSettings final : public Unknown<ICoreWebView2Settings> {
 public:
  UNUSED_BOOL(IsScriptEnabled)
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override {
    log_line(std::string("setting web-messages ") + (value ? "on" : "off"));
    return S_OK;
  }
  UNUSED_BOOL(AreDefaultScriptDialogsEnabled)
  UNUSED_BOOL(IsStatusBarEnabled)
  UNUSED_BOOL(AreDevToolsEnabled)
  UNUSED_BOOL(AreDefaultContextMenusEnabled)
  UNUSED_BOOL(AreHostObjectsAllowed)
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
    log_line(std::string("setting zoom-control ") + (value ? "on" : "off"));
    return S_OK;
  }
  UNUSED_BOOL(IsBuiltInErrorPageEnabled)
};

class FakeWebView;
// Created just before the controller is handed to the host, and returned by
// FakeController::get_CoreWebView2. It keeps the reference made by new.
FakeWebView* the_webview = nullptr;
// The window passed to CreateCoreWebView2Controller; finish_soon measures it and closes it.
HWND the_parent = nullptr;

void finish_soon();

class FakeWebView final : public Unknown<ICoreWebView2> {
 public:
  // Drops the references to the resource, message and navigation handlers taken by their add_
  // methods.
  ~FakeWebView() override {
    if (resources_) resources_->Release();
    if (messages_) messages_->Release();
    if (navigations_) navigations_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = new FakeSettings();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = task_string(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    const std::string address = narrow(uri);
    log_line("navigate " + address);
    // The engine asks the navigation guard about the program's own
    // navigations too.
    if (!navigation_starts(uri)) return S_OK;
    if (address == "http://qor.localhost/") {
      // Logged in nanoseconds since the Unix epoch. play_page then runs from the message loop,
      // after Navigate has returned.
      log_line("navigated-at " + std::to_string(unix_ns()));
      later([this] { play_page(); });
    }
    source_ = uri;
    return S_OK;
  }
  // The end of the run is scheduled first, so the window is measured and closed even when this
  // call is refused. In CASE_DEVTOOLS_REFUSED_NO_PAGE the call fails before the guard is asked.
  // Otherwise the guard sees a data: address and, if it allows it, source_ becomes about:blank.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    log_line("navigate-to-string " + narrow(html));
    finish_soon();
    if (FAKE_CASE == CASE_DEVTOOLS_REFUSED_NO_PAGE) return E_FAIL;
    if (!navigation_starts(L"data:text/html;charset=utf-8;base64,PCFkb2N0eXBlIGh0bWw+")) return S_OK;
    source_ = L"about:blank";
    return S_OK;
  }
  // Only the last handler registered for each event is kept. Tokens are fixed numbers: 1 for
  // resources, 2 for messages, 3 for navigations and 4 for new windows. Each remove_ call does
  // nothing.
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventToken* token) override {
    handler->AddRef();
    navigations_ = handler;
    *token = 3;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventToken) override { return S_OK; }
  UNUSED_EVENT(ContentLoading)
  UNUSED_EVENT(SourceChanged)
  UNUSED_EVENT(HistoryChanged)
  UNUSED_EVENT(NavigationCompleted)
  UNUSED_EVENT(FrameNavigationStarting)
  UNUSED_EVENT(FrameNavigationCompleted)
  UNUSED_EVENT(ScriptDialogOpening)
  UNUSED_EVENT(PermissionRequested)
  UNUSED_EVENT(ProcessFailed)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    const std::string text = narrow(script);
    // Logs "bridge" when the script contains __QOR_DESKTOP__ and "other" otherwise, never the
    // script text. The completion comes later from the message loop with the id "script-1", and
    // the handler holds a reference until then.
    log_line(std::string("document-script ") + (text.find("__QOR_DESKTOP__") != std::string::npos ? "bridge" : "other"));
    if (handler) {
      handler->AddRef();
      later([handler] {
        handler->Invoke(S_OK, L"script-1");
        handler->Release();
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
  // Only logged; the completion handler is never called.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*) override {
    log_line("execute-script");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(int, IStream*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    const std::string text = narrow(json);
    log_line("post-json " + text);
    // The quoted id "t:4" belongs to the last message play_page sends, so the reply to it ends the
    // run. The surrounding quotes keep an id such as "t:40" from matching.
    if (text.find("\"t:4\"") != std::string::npos) finish_soon();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventToken* token) override {
    log_line("web-messages registered");
    handler->AddRef();
    messages_ = handler;
    *token = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventToken) override { return S_OK; }
  // In CASE_DEVTOOLS_REFUSED_NO_PAGE the call fails at once and the handler is never called.
  // Otherwise the handler completes from the message loop. It gets E_FAIL and no result in
  // CASE_DEVTOOLS_FAILS, and S_OK with "{}" in every other case.
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR method, LPCWSTR parameters, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
    log_line("devtools " + narrow(method) + " " + narrow(parameters));
    if (FAKE_CASE == CASE_DEVTOOLS_REFUSED_NO_PAGE) return E_FAIL;
    handler->AddRef();
    later([handler] {
      if (FAKE_CASE == CASE_DEVTOOLS_FAILS) {
        handler->Invoke(E_FAIL, nullptr);
      } else {
        handler->Invoke(S_OK, L"{}");
      }
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventToken* token) override {
    handler->AddRef();
    new_windows_ = handler;
    *token = 4;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventToken) override { return S_OK; }
  UNUSED_EVENT(DocumentTitleChanged)
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  UNUSED_EVENT(ContainsFullScreenElementChanged)
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventToken* token) override {
    log_line("web-resources registered");
    handler->AddRef();
    resources_ = handler;
    *token = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventToken) override { return S_OK; }
  // The context is logged as its integer value. The filter does not limit which requests play_page
  // sends to the handler.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) override {
    log_line("filter " + narrow(uri) + " " + std::to_string(static_cast<int>(context)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR, WebResourceContext) override { return E_NOTIMPL; }
  UNUSED_EVENT(WindowCloseRequested)

 private:
  // What a loaded page would do: fetch a few files, send two messages.
  void play_page() {
    // Four requests to the app host: the start page, a worker script, the same script with a
    // query, and the script on another port. Each produces one "response" line.
    for (const wchar_t* uri : {L"http://qor.localhost/", L"http://qor.localhost/cad-preview/occt-0.0.23/worker.js",
                               L"http://qor.localhost/cad-preview/occt-0.0.23/worker.js?v=1",
                               L"http://qor.localhost:8080/cad-preview/occt-0.0.23/worker.js"}) {
      request(uri);
    }
    // The page's own navigations: a dropped file, links and scripts.
    for (const wchar_t* uri :
         {L"file:///C:/drawings/part.step", L"http://qor.localhost/app/mobile", L"https://evil.example/",
          L"http://127.0.0.1:8765/", L"http://qor.localhost:8080/", L"qor://localhost/", L"about:blank"}) {
      // Each address goes through the guard and is logged as allowed or cancelled. Nothing is
      // navigated, whatever the answer.
      navigation_starts(uri);
    }
    // window.open by the page.
    if (new_windows_) {
      // A window.open toward a foreign address. The handler's reply is logged as "refused" or
      // "opened".
      auto* args = new FakeNewWindowArgs(L"https://evil.example/");
      new_windows_->Invoke(this, args);
      log_line(std::string("new-window https://evil.example/ ") +
               (args->handled_ && !args->window_given_ ? "refused" : "opened"));
      args->Release();
    }
    // The same app_version request, first from the app origin and then from three others that
    // differ in host, scheme or port. Any reply the host posts shows up as a post-json line
    // carrying the message id.
    message(L"http://qor.localhost/", L"{\"id\":\"t:1\",\"body\":\"{\\\"kind\\\":\\\"app_version\\\"}\"}");
    message(L"https://evil.example/", L"{\"id\":\"t:2\",\"body\":\"{\\\"kind\\\":\\\"app_version\\\"}\"}");
    message(L"https://qor.localhost/", L"{\"id\":\"t:5\",\"body\":\"{\\\"kind\\\":\\\"app_version\\\"}\"}");
    message(L"http://qor.localhost:8080/", L"{\"id\":\"t:6\",\"body\":\"{\\\"kind\\\":\\\"app_version\\\"}\"}");
    // Sent before t:4, whose reply is the one that ends the run.
    message(L"http://qor.localhost/",
            L"{\"id\":\"t:3\",\"body\":\"{\\\"kind\\\":\\\"invoke\\\",\\\"command\\\":\\\"desktop_update_cancel\\\"}\"}");
    // Answered from a worker thread through the main thread's queue; the
    // page is done once that answer has arrived.
    message(L"http://qor.localhost/",
            L"{\"id\":\"t:4\",\"body\":\"{\\\"kind\\\":\\\"invoke\\\",\\\"command\\\":\\\"desktop_update_check\\\"}\"}");
  }

  // Asks the navigation guard; true when the navigation may go on.
  bool navigation_starts(const wchar_t* uri) {
    // With no guard registered, every navigation is allowed and nothing is logged.
    if (!navigations_) return true;
    auto* args = new FakeNavigationArgs(uri);
    navigations_->Invoke(this, args);
    const bool allowed = !args->cancel_;
    log_line("navigation-starting " + narrow(uri) + (allowed ? " allowed" : " cancelled"));
    args->Release();
    return allowed;
  }

  void request(const wchar_t* uri) {
    if (!resources_) return;
    auto* args = new FakeResourceArgs(new FakeRequest(uri, L"GET"));
    resources_->Invoke(this, args);
    std::string line = "response " + narrow(uri);
    if (!args->response_) {
      line += " none";
    } else {
      line += " " + std::to_string(args->response_->status_) + " bytes=" + std::to_string(args->response_->size_);
      const std::string headers = narrow(args->response_->headers_);
      // Header names must match in exact case, followed by ": ", within the text
      // CreateWebResourceResponse received.
      if (headers.find("Content-Security-Policy: ") != std::string::npos) line += " csp";
      if (headers.find("Content-Type: text/html") != std::string::npos) line += " html";
    }
    log_line(line);
    args->Release();
  }

  // source is the origin the message claims to come from. Without a message handler registered,
  // the message is dropped.
  void message(const wchar_t* source, const wchar_t* text) {
    if (!messages_) return;
    auto* args = new FakeMessageArgs(source, text);
    messages_->Invoke(this, args);
    args->Release();
  }

  // Starts as about:blank and changes only when a navigation that the guard allows goes through
  // Navigate or NavigateToString.
  std::wstring source_ = L"about:blank";
  ICoreWebView2WebResourceRequestedEventHandler* resources_ = nullptr;
  ICoreWebView2WebMessageReceivedEventHandler* messages_ = nullptr;
  ICoreWebView2NavigationStartingEventHandler* navigations_ = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* new_windows_ = nullptr;
};

// Records the window as the user would see it, then closes it.
void finish_soon() {
  // Runs 50 ms later from the message loop. If no controller was ever requested there is no
  // window, so nothing is logged or closed.
  later(
      [] {
        if (!the_parent) return;
        wchar_t title[256] = {};
        // The title is read into 256 characters, so a longer title is logged cut to 255.
        GetWindowTextW(the_parent, title, 256);
        RECT client{};
        GetClientRect(the_parent, &client);
        log_line("title " + narrow(title));
        log_line("client " + std::to_string(client.right - client.left) + "x" +
                 std::to_string(client.bottom - client.top));
        // As small as the window lets itself be made.
        SetWindowPos(the_parent, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // SetWindowPos asked for a 50x50 outer size. A window that enforces a minimum size through
        // WM_GETMINMAXINFO stays larger, so this reading is its smallest client size.
        GetClientRect(the_parent, &client);
        log_line("shrunk " + std::to_string(client.right - client.left) + "x" +
                 std::to_string(client.bottom - client.top));
        // Posted rather than sent, so the host handles the close from its own loop after this
        // callback returns.
        PostMessageW(the_parent, WM_CLOSE, 0, 0);
      },
      50);
}

// Only visibility changes and Close are logged. Bounds and parent-position notifications are
// accepted silently.
class FakeController final : public Unknown<ICoreWebView2Controller> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    log_line(std::string("visible ") + (visible ? "yes" : "no"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  UNUSED_EVENT(ZoomFactorChanged)
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveFocus(int) override { return E_NOTIMPL; }
  UNUSED_EVENT(MoveFocusRequested)
  UNUSED_EVENT(GotFocus)
  UNUSED_EVENT(LostFocus)
  UNUSED_EVENT(AcceleratorKeyPressed)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    log_line("controller closed");
    return S_OK;
  }
  // Hands out the global webview with an added reference. It exists by then because the
  // environment creates it just before passing the controller to the host.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    the_webview->AddRef();
    *webview = the_webview;
    return S_OK;
  }
};

class FakeEnvironment final : public Unknown<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // Logs whether the host passed a real window handle, then keeps the handle for finish_soon.
    log_line(std::string("controller requested ") + (IsWindow(parent) ? "for a window" : "without a window"));
    the_parent = parent;
    handler->AddRef();
    // The close is posted before the controller is ready. A watchdog then logs its line and ends
    // the process with status 9 after 3 seconds, so a host that exits in time never writes that
    // line.
    if (FAKE_CASE == CASE_CLOSED_WHILE_CREATED) {
      // The user closes the window while the engine starts; a program still
      // running long after that has lost track of its window.
      PostMessageW(parent, WM_CLOSE, 0, 0);
      later([] {
        log_line("still running after the window was closed");
        ExitProcess(9);
      }, 3000);
    }
    // The controller arrives later from the message loop. The fake drops its own reference after
    // Invoke, so the controller lives only as long as the host holds it.
    later([handler] {
      the_webview = new FakeWebView();
      auto* controller = new FakeController();
      handler->Invoke(S_OK, controller);
      controller->Release();
      handler->Release();
    });
    return S_OK;
  }
  // Null headers become an empty string, and the reason phrase is ignored.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    *response = new FakeResponse(status, headers ? headers : L"", content);
    return S_OK;
  }
  // A fixed version string, the same one GetAvailableCoreWebView2BrowserVersionString returns.
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    *version = task_string(L"120.0.2210.91");
    return S_OK;
  }
  UNUSED_EVENT(NewBrowserVersionAvailable)
};

}  // namespace

// The loader's entry point. Each call is logged first, even one without a handler, which then
// fails with E_POINTER. The result always arrives later from the message loop, so the host must
// run one. In CASE_ENVIRONMENT_FAILS it completes with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// and no environment.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  log_line(std::string("environment requested browser=") + (browser_folder ? narrow(browser_folder) : "default") +
           " options=" + (options ? "given" : "none") + " data=" + (user_data_folder ? narrow(user_data_folder) : ""));
  if (!handler) return E_POINTER;
  handler->AddRef();
  later([handler] {
    if (FAKE_CASE == CASE_ENVIRONMENT_FAILS) {
      handler->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
    } else {
      auto* environment = new FakeEnvironment();
      handler->Invoke(S_OK, environment);
      // Released right after Invoke, so the environment outlives this call only through references
      // the host took.
      environment->Release();
    }
    handler->Release();
  });
  return S_OK;
}

// The out pointer is cleared first, so every failure leaves it null. In CASE_ENVIRONMENT_FAILS
// this fails with the same error as environment creation.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  if (!version) return E_POINTER;
  *version = nullptr;
  if (FAKE_CASE == CASE_ENVIRONMENT_FAILS) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *version = task_string(L"120.0.2210.91");
  return S_OK;
}
