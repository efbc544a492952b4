// The CAD worker in the real browser engine: a page of the app origin starts
// the worker served by serve() under its locked-down policy, hands it the
// kernel module and a STEP model, and must get meshes back; the same worker
// address with a query must fail to start.
//   qor_bundle_webkit_check <model.stp>   (needs a display: run under xvfb-run)
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bundle/app_scheme.hpp"

namespace {

// Bridges each qor: load in WebKit to serve(). The method and URI go in, and the status, headers
// and body are copied into a WebKit response.
void on_request(WebKitURISchemeRequest* request, gpointer) {
  const qor::bundle::Response response = qor::bundle::serve(
      {webkit_uri_scheme_request_get_http_method(request), webkit_uri_scheme_request_get_uri(request)},
      "default-src 'self'; script-src 'self' 'unsafe-inline'");
  // The body is copied with g_memdup2 because `response` is destroyed when this function returns.
  // The stream releases the copy with g_free.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      g_memdup2(response.body.data(), response.body.size()), static_cast<gssize>(response.body.size()), g_free);
  WebKitURISchemeResponse* out = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(out, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The content type is also passed through WebKit's own setter. The exact-case comparison means
    // a header spelled differently reaches WebKit only through the header map.
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(out, value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(out, headers);
  webkit_uri_scheme_request_finish_with_response(request, out);
  // Both local references are released once the request is finished with the response.
  g_object_unref(out);
  g_object_unref(stream);
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// First the script starts the worker at an address with "?v=1" and records 'refused' when onerror
// fires, or 'silent' after 5 seconds. Then it fetches the wasm module and transfers it, with the
// model, to a worker at the plain address. The outcome is written as "DONE" followed by the
// refusal word, result kind, echoed id, and "meshes" or the error code.
const char* kScript = R"js(
const dir = '/cad-preview/occt-0.0.23/';
const start = (url) => new Promise((resolve) => {
  const worker = new Worker(url, { name: 'qor-cad-preview' });
  worker.onerror = () => resolve('error');
  worker.onmessage = (e) => resolve(e.data);
  return worker;
});
async function main() {
  const refused = await new Promise((resolve) => {
    const worker = new Worker(dir + 'worker.js?v=1', { name: 'qor-cad-preview' });
    worker.onerror = () => resolve('refused');
    worker.onmessage = () => resolve('ran');
    setTimeout(() => resolve('silent'), 5000);
  });
  const wasm = await (await fetch(dir + 'occt-import-js.wasm')).arrayBuffer();
  const model = new TextEncoder().encode(MODEL).buffer;
  const result = await new Promise((resolve) => {
    const worker = new Worker(dir + 'worker.js', { name: 'qor-cad-preview' });
    worker.onerror = () => resolve({ kind: 'worker error' });
    worker.onmessage = (e) => resolve(e.data);
    worker.postMessage({ kind: 'import', id: 5, format: 'step', model, wasm }, [model, wasm]);
  });
  const meshes = result.kind === 'result' && result.meshes.length > 0 &&
    result.meshes.every((m) => m.position instanceof Float32Array && m.index instanceof Uint32Array);
  document.title = 'DONE ' + refused + ' ' + result.kind + ' ' + (result.id ?? '') + ' ' + (meshes ? 'meshes' : result.code);
}
main().catch((e) => { document.title = 'DONE page error ' + e; });
)js";

}  // namespace

// Exit code 2 means bad usage, 1 means the final title differs from the expected one (timeouts
// included), and 0 means success.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qor_bundle_webkit_check <model.stp>\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  std::ifstream file(argv[1], std::ios::binary);
  std::ostringstream model;
  model << file.rdbuf();
  const std::string page = "<!doctype html><html><body><script>const MODEL = " + json_string(model.str()) + ";" +
                           kScript + "</script></body></html>";

  WebKitWebContext* context = webkit_web_context_get_default();
  // Registering "qor" on the default context sends every qor: load to on_request, including the
  // worker script and the wasm fetch.
  webkit_web_context_register_uri_scheme(context, "qor", on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The scheme is marked secure and CORS-enabled so that the page's Worker and fetch calls on qor:
  // addresses are handled like those of a secure origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, "qor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "qor");

  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  // `title` is static so the captureless lambdas below, turned into plain function pointers by
  // unary +, can write it.
  static std::string title;
  // Quits the main loop as soon as the page sets a title that starts with "DONE".
  g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                     const char* t = webkit_web_view_get_title(v);
                     if (t && std::string(t).starts_with("DONE")) {
                       title = t;
                       gtk_main_quit();
                     }
                   }),
                   nullptr);
  // A 150-second guard. If the page never finishes, the title becomes "timed out", and the final
  // comparison fails.
  g_timeout_add_seconds(
      150, +[](gpointer) -> gboolean {
        title = "timed out";
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "qor://localhost/cad-check");
  gtk_main();

  // The expected title needs three things. The queried worker must be refused. The import must
  // return kind 'result' with id 5 echoed. Every mesh must hold Float32Array positions and
  // Uint32Array indices.
  const std::string expected = "DONE refused result 5 meshes";
  std::printf("%s\n", title.c_str());
  return title == expected ? 0 : 1;
}
