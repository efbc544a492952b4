/* The baseline for the start-up benchmark: a bare WebKitGTK 4.1 window that
 * loads one page from a custom scheme. It prints the Unix time (ns) at which
 * the scheme served that page, then quits.
 *   bare_window <page.html>                                                  */
#include <gtk/gtk.h>
#include <stdio.h>
#include <time.h>
#include <webkit2/webkit2.h>

static GBytes *page;

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  GInputStream *stream = g_memory_input_stream_new_from_bytes(page);
  WebKitURISchemeResponse *response =
      webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(page));
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  printf("served %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  fflush(stdout);
  gtk_main_quit();
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  gchar *bytes = NULL;
  gsize length = 0;
  if (!g_file_get_contents(argv[1], &bytes, &length, NULL)) return 2;
  page = g_bytes_new_take(bytes, length);
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", serve, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
