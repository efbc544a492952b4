// The window shell on Linux: GTK 3 windows with WebKitGTK 4.1 webviews.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/app_origin.hpp"
#include "shell/navigation_rule.hpp"
#include "shell/window_shell.hpp"

namespace qor::shell {
namespace {

class GtkShell;

// Wraps one GTK toplevel and its webview behind the Window interface. The shell's windows_ list
// owns the object. attach() sets the raw widget pointers and detach() clears them when the window
// is destroyed, so each method checks them first and then does nothing or reports failure.
class GtkWebWindow final : public Window {
 public:
  GtkWebWindow(GtkShell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }

  // Returns nothing both before attach() and after detach(), and also while the webview has no URI
  // yet.
  std::optional<std::string> current_url() const override {
    if (!view_) return std::nullopt;
    const gchar* uri = webkit_web_view_get_uri(view_);
    if (!uri) return std::nullopt;
    return std::string(uri);
  }

  // The URL is stored before loading so that the decide-policy handler can recognise this
  // navigation as the program's own through take_shell_request(). An empty URL is refused, so an
  // empty shell_requested_ always means that no request is pending.
  bool navigate(std::string_view url) override {
    if (!view_ || url.empty()) return false;
    shell_requested_ = std::string(url);
    webkit_web_view_load_uri(view_, shell_requested_.c_str());
    return true;
  }

  // True, once, for the navigation the program itself asked for last; every
  // other navigation is the page's own and follows the navigation rule.
  bool take_shell_request(std::string_view uri) {
    if (shell_requested_.empty()) return false;
    const bool match = uri == shell_requested_ || uri == shell_requested_ + "/";
    if (match) shell_requested_.clear();
    return match;
  }

  bool navigate_to_string(std::string_view html) override {
    if (!view_) return false;
    // The HTML is copied into a std::string because a string_view need not end in a terminator.
    // With a null base URI the page has no origin to resolve relative links against.
    webkit_web_view_load_html(view_, std::string(html).c_str(), nullptr);
    return true;
  }

  void set_title(std::string_view title) override {
    if (window_) gtk_window_set_title(window_, std::string(title).c_str());
  }

  std::string title() const override {
    const gchar* t = window_ ? gtk_window_get_title(window_) : nullptr;
    return t ? t : "";
  }

  void run_script(std::string_view script) override {
    if (!view_) return;
    // Fire and forget: there is no callback, so the script's result and any error are dropped. The
    // explicit length means the view needs no terminator.
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // done is called exactly once. It is called at once with false if the window is closed;
  // otherwise it is called from the async completion below.
  void evaluate(std::string_view body, std::function<void(bool, std::string)> done) override {
    if (!view_) {
      done(false, "the window is closed");
      return;
    }
    // The C callback carries only a gpointer, so the function moves to the heap. The lambda adopts
    // it into a unique_ptr, which frees it on every return path.
    auto* callback = new std::function<void(bool, std::string)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view_, body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(bool, std::string)>> cb(
              static_cast<std::function<void(bool, std::string)>*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            (*cb)(false, error ? error->message : "evaluation failed");
            if (error) g_error_free(error);
            return;
          }
          // The result reaches done as compact JSON text. Returning {a:1} gives {"a":1}.
          // undefined, or a value the serialiser gives no text for, becomes "null".
          std::string json = "null";
          if (!jsc_value_is_undefined(value)) {
            if (char* text = jsc_value_to_json(value, 0)) {
              json = text;
              g_free(text);
            }
          }
          g_object_unref(value);
          (*cb)(true, json);
        },
        callback);
  }

  bool clear_service_workers(std::string_view origin, std::function<void(bool)> done) override;

  void close() override {
    if (window_) gtk_window_close(window_);
  }

  void on_load_finished(std::function<void(const std::string&)> observer) override {
    load_observers_.push_back(std::move(observer));
  }

  // Called once by create_window, before the start URL loads, so that load's finish is reported
  // too. Only WEBKIT_LOAD_FINISHED events reach the observers, in the order they were added, with
  // the URL or "" when the view has none.
  void attach(GtkWindow* window, WebKitWebView* view) {
    window_ = window;
    view_ = view;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       const gchar* uri = webkit_web_view_get_uri(v);
                       const std::string url = uri ? uri : "";
                       for (auto& o : static_cast<GtkWebWindow*>(self)->load_observers_) o(url);
                     }),
                     this);
  }

  // Called from the destroy handler. Afterwards title() returns "", navigate() returns false and
  // evaluate() fails with "the window is closed".
  void detach() {
    window_ = nullptr;
    view_ = nullptr;
  }

  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }

 private:
  // Used only to reach the shared web context in clear_service_workers().
  GtkShell& shell_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<std::function<void(const std::string&)>> load_observers_;
  // The URL of the last navigate() call that no navigation has claimed yet; empty when none is
  // pending.
  std::string shell_requested_;
};

// Runs the GTK main loop and one WebKitWebContext that all windows share. It routes app-scheme
// requests to scheme_handler_ and bridge messages to command_handler_, and ends the loop when its
// last window is destroyed.
class GtkShell final : public WindowShell {
 public:
  // argc and argv are held by reference because gtk_init_check() in run() may remove the GTK
  // options from them.
  GtkShell(int& argc, char**& argv) : argc_(argc), argv_(argv) {}

  // WebKitGTK serves the "qor" scheme itself: pages of the app are
  // "qor://localhost". A "qor.localhost" host name is plain loopback here.
  core::AppOriginKind app_origin_kind() const override { return core::AppOriginKind::QorScheme; }

  // Read on every app-scheme request. A request that arrives while no handler is set gets a 404.
  void set_app_scheme_handler(std::function<bundle::Response(const bundle::Request&)> handler) override {
    scheme_handler_ = std::move(handler);
  }
  // Read on every bridge message. A message that arrives while no handler is set is answered as
  // malformed.
  void set_command_channel(std::function<void(Window&, std::string, Reply)> handler) override {
    command_handler_ = std::move(handler);
  }
  // Read only in create_window, so a new script affects only windows created after it is set.
  void set_document_start_script(std::string script) override { start_script_ = std::move(script); }

  std::variant<Window*, std::string> create_window(const WindowOptions& options) override;

  void post(std::function<void()> task) override {
    // The heap copy is deleted by the destroy notify. That happens after the task has run once, or
    // when the source is removed without running.
    auto* job = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  RunResult run(std::function<std::optional<std::string>()> setup) override {
    // If GTK cannot start, setup never runs and the result is could_not_start.
    if (!gtk_init_check(&argc_, &argv_)) return {RunResult::Status::could_not_start, {}};
    setup_ = std::move(setup);
    // The setup is queued at high priority so that it runs first once gtk_main() starts. An error
    // string it returns quits the loop and comes back as setup_failed with that message.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkShell*>(data);
          if (auto error = self->setup_()) {
            self->setup_error_ = std::move(*error);
            gtk_main_quit();
          }
          self->setup_ = nullptr;  // runs once, then dropped
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    // Blocks until gtk_main_quit(), which comes from a failed setup or from the last window's
    // destroy handler.
    gtk_main();
    if (setup_error_) return {RunResult::Status::setup_failed, *setup_error_};
    return {RunResult::Status::exited, {}};
  }

  // Each open window is destroyed as its close button would, taking its
  // webview (and the web process behind it) along; the last one ends the
  // loop, which the process need not wait for.
  void before_exit() override {
    // Destroying a window fires its destroy handler, which detaches it and counts it down. Windows
    // already destroyed have a null gtk_window() and are skipped.
    for (auto& window : windows_) {
      if (GtkWindow* native = window->gtk_window()) gtk_widget_destroy(GTK_WIDGET(native));
    }
  }

  WebKitWebContext* context() const { return context_; }

 private:
  // User data for a content manager's message signal; it tells on_message which shell and which
  // window sent the message. The closure's destroy notify frees it.
  struct Channel {
    GtkShell* shell;
    GtkWebWindow* window;
  };
  WebKitWebContext* make_context(const WindowOptions& options);
  static void serve_scheme(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data);

  int& argc_;
  char**& argv_;
  std::function<bundle::Response(const bundle::Request&)> scheme_handler_;
  std::function<void(Window&, std::string, Reply)> command_handler_;
  std::string start_script_;
  std::function<std::optional<std::string>()> setup_;
  std::optional<std::string> setup_error_;
  // Created by the first create_window call, so the data_directory and storage_name of later
  // windows' options are not used.
  WebKitWebContext* context_ = nullptr;
  std::list<std::unique_ptr<GtkWebWindow>> windows_;
  // Windows not yet destroyed; when it reaches zero the loop quits.
  int open_windows_ = 0;
};

// Returns false without ever calling done when it cannot start: no view, context or data manager,
// or an origin without "://". When it returns true, done is called once later from the main loop.
bool GtkWebWindow::clear_service_workers(std::string_view origin, std::function<void(bool)> done) {
  WebKitWebContext* ctx = shell_.context();
  if (!view_ || !ctx) return false;
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(ctx);
  if (!manager) return false;
  const auto sep = origin.find("://");
  if (sep == std::string_view::npos) return false;
  const std::string_view scheme = origin.substr(0, sep);
  if (scheme != "http" && scheme != "https") {
    // WebKitGTK registers service workers only for http and https scripts,
    // so an origin of another scheme (the app scheme) has none to remove.
    // Records are named by host and stand for every scheme and port of it:
    // removing "localhost" would wipe other local sites' workers, not ours.
    auto* pending = new std::function<void(bool)>(std::move(done));
    // Even with nothing to remove, done is deferred through an idle source, so it always runs
    // after this call returns, as on the http(s) path.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void(bool)>*>(data))(true);
          return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<std::function<void(bool)>*>(data); });
    return true;
  }
  // For an http(s) origin the engine's finest grain is the record of its
  // host, which also holds the host's other ports.
  std::string host(origin.substr(sep + 3));
  if (const auto colon = host.rfind(':'); colon != std::string::npos && host.back() != ']') host = host.substr(0, colon);

  struct Job {
    std::string host;
    std::function<void(bool)> done;
    WebKitWebsiteDataManager* manager;
  };
  // Carries the host, done and the manager across both async steps. It is deleted on each ending
  // path: a fetch error, no matching record, or the end of the removal.
  auto* job = new Job{host, std::move(done), manager};
  webkit_website_data_manager_fetch(
      manager, WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<Job*>(data);
        GError* error = nullptr;
        GList* records = webkit_website_data_manager_fetch_finish(job->manager, result, &error);
        if (error) {
          g_error_free(error);
          job->done(false);
          delete job;
          return;
        }
        GList* mine = nullptr;
        for (GList* l = records; l; l = l->next) {
          auto* record = static_cast<WebKitWebsiteData*>(l->data);
          const char* name = webkit_website_data_get_name(record);
          // Record names are compared with the host exactly, character for character.
          if (name && job->host == name) mine = g_list_prepend(mine, record);
        }
        if (!mine) {
          g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
          job->done(true);
          delete job;
          return;
        }
        // From here the job belongs to the removal's completion, which reports its success and
        // deletes the job.
        webkit_website_data_manager_remove(
            job->manager, WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS, mine, nullptr,
            [](GObject*, GAsyncResult* res, gpointer d) {
              auto* job = static_cast<Job*>(d);
              GError* err = nullptr;
              const gboolean ok = webkit_website_data_manager_remove_finish(job->manager, res, &err);
              if (err) g_error_free(err);
              job->done(ok);
              delete job;
            },
            job);
        // Only the links of mine are freed: its data are the same records that g_list_free_full
        // releases through records.
        g_list_free(mine);
        g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
      },
      job);
  return true;
}

// Runs for each request on the app scheme. The Request gets the method ("GET" when the engine
// gives none) and the full URI. Without a handler the answer is a 404 with an empty body.
void GtkShell::serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  bundle::Request req;
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  req.method = method ? method : "GET";
  req.uri = webkit_uri_scheme_request_get_uri(request);
  bundle::Response res;
  if (self->scheme_handler_) {
    res = self->scheme_handler_(req);
  } else {
    res.status = 404;
  }
  // g_bytes_new copies the body, so res may go out of scope once the stream exists.
  GBytes* bytes = g_bytes_new(res.body.data(), res.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(res.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(res.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : res.headers) {
    // replace() keeps one value per name, so if the same header name comes twice, the later value
    // wins.
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
    // Content-Type, matched without regard to case, is also set on the response itself and not
    // only in the header list.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Returns TRUE on every path, which tells WebKit the message is handled and may be answered later.
gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                              gpointer data) {
  auto* ch = static_cast<Channel*>(data);
  JSCContext* js = jsc_value_get_context(message);
  // The reply may come later (asynchronous commands); keep what it needs.
  auto answer = [reply = webkit_script_message_reply_ref(reply),
                 js = JSC_CONTEXT(g_object_ref(js))](std::string text) mutable {
    // The first call sends the text and releases both references; clearing reply makes every later
    // call do nothing.
    if (!reply) return;
    JSCValue* value = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
    reply = nullptr;
  };
  // A message that is not a string, or a shell without a command handler, gets an error JSON at
  // once.
  if (!jsc_value_is_string(message) || !ch->shell->command_handler_) {
    answer(R"({"ok":false,"error":"malformed bridge message"})");
    return TRUE;
  }
  char* text = jsc_value_to_string(message);
  std::string body = text ? text : "";
  g_free(text);
  ch->shell->command_handler_(*ch->window, std::move(body), std::move(answer));
  return TRUE;
}

// With a data_directory D, the data goes in D and the cache in D/cache. Otherwise both go under
// the user's data and cache directories, as <data dir>/qor-studio/webview when storage_name is
// empty. The app scheme is served by serve_scheme for this shell and is marked secure and
// CORS-enabled.
WebKitWebContext* GtkShell::make_context(const WindowOptions& options) {
  std::string data_dir, cache_dir;
  if (options.data_directory) {
    data_dir = options.data_directory->string();
    cache_dir = (*options.data_directory / "cache").string();
  } else {
    const std::string name = options.storage_name.empty() ? "qor-studio" : options.storage_name;
    data_dir = std::string(g_get_user_data_dir()) + "/" + name + "/webview";
    cache_dir = std::string(g_get_user_cache_dir()) + "/" + name + "/webview";
  }
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(ctx, std::string(qor::origin::kAppScheme).c_str(), &GtkShell::serve_scheme,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(qor::origin::kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(qor::origin::kAppScheme).c_str());
  return ctx;
}

std::variant<Window*, std::string> GtkShell::create_window(const WindowOptions& options) {
  // The first window's options decide the storage of every window.
  if (!context_) context_ = make_context(options);

  // One content manager per view tells which window sent a message.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The script is injected into the top frame at document start on each page load.
  if (!start_script_.empty()) {
    WebKitUserScript* script =
        webkit_user_script_new(start_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // On failure nothing else has been made yet: the content manager is released and no window is
  // added.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "qor", nullptr)) {
    g_object_unref(content);
    return std::string("the command channel could not be registered");
  }

  // The window object joins windows_ before its widgets exist; no step after this one can fail.
  auto holder = std::make_unique<GtkWebWindow>(*this, options.label);
  GtkWebWindow* win = holder.get();
  windows_.push_back(std::move(holder));

  // The "::qor" detail limits the signal to the handler registered above. The Channel lives as
  // long as the connection.
  g_signal_connect_data(content, "script-message-with-reply-received::qor", G_CALLBACK(&GtkShell::on_message),
                        new Channel{this, win}, [](gpointer data, GClosure*) { delete static_cast<Channel*>(data); },
                        static_cast<GConnectFlags>(0));

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, nullptr));
  // The local reference is dropped once the view has been built with this content manager.
  g_object_unref(content);
  // The window stays on the app origin: a page (a link, a script, a dropped
  // file, a redirect) cannot take it anywhere else, and opens no window.
  // Only the program's own navigations (start-up, tests) go elsewhere.
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) -> gboolean {
                     // Requests for a new window are always refused.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     // Other decision types, such as responses, get WebKit's default handling.
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                     WebKitNavigationAction* action =
                         webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     const std::string_view target = uri ? uri : "";
                     auto* window = static_cast<GtkWebWindow*>(data);
                     // Local files never replace the UI, whoever asks (a dropped file does).
                     const bool file = target.size() >= 5 && g_ascii_strncasecmp(target.data(), "file:", 5) == 0;
                     // file: URLs and redirects cannot claim the pending program request; they,
                     // and every other navigation, fall to the navigation rule below.
                     if (!file && !webkit_navigation_action_is_redirect(action) && window->take_shell_request(target)) {
                       return FALSE;
                     }
                     // A navigation the rule refuses is ignored, so the page stays where it is.
                     if (page_navigation_allowed(target, core::AppOriginKind::QorScheme)) return FALSE;
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   win);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Developer extras are turned off, and scripts get no access to the clipboard.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  gtk_window_set_resizable(GTK_WINDOW(window), options.resizable);
  // The hints are zero-initialised; with GDK_HINT_MIN_SIZE only the two minimum fields apply.
  GdkGeometry hints{};
  hints.min_width = options.min_width;
  hints.min_height = options.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  win->attach(GTK_WINDOW(window), view);

  ++open_windows_;
  // User data for the destroy handler, freed with its closure like the Channel.
  struct Closing {
    GtkShell* shell;
    GtkWebWindow* window;
  };
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* c = static_cast<Closing*>(data);
        // Detaching first makes the window's methods stop touching the destroyed widgets.
        c->window->detach();
        // The process ends when its last window is closed.
        if (--c->shell->open_windows_ == 0) gtk_main_quit();
      }),
      new Closing{this, win}, [](gpointer data, GClosure*) { delete static_cast<Closing*>(data); },
      static_cast<GConnectFlags>(0));

  // The start URL is loaded directly, not through navigate(), so it sets no program request; its
  // decision is made by the navigation rule.
  if (!options.start_url.empty()) webkit_web_view_load_uri(view, options.start_url.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  // The shell keeps ownership of the returned window.
  return static_cast<Window*>(win);
}

}  // namespace

// Only builds the shell; GTK itself starts in run().
std::unique_ptr<WindowShell> make_platform_shell(int& argc, char**& argv) {
  return std::make_unique<GtkShell>(argc, argv);
}

}  // namespace qor::shell
