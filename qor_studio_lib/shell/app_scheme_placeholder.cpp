// A one-page stand-in for the embedded bundle, used while it is not built.
#include "shell/app_scheme.hpp"

namespace qor::bundle {

Response serve(const Request& request, std::string_view html_policy) {
  Response r;
  r.status = 200;
  if (request.method != "GET" && request.method != "HEAD") {
    r.status = 405;
    r.headers = {{"Content-Type", "text/plain"}};
    r.body = "Method not allowed";
    return r;
  }
  r.headers = {{"Content-Type", "text/html"}, {"Content-Security-Policy", std::string(html_policy)}};
  r.body =
      "<!doctype html><html lang=\"ru\"><meta charset=\"utf-8\"><title>QOR STUDIO</title>"
      "<body style=\"background:#121212;color:#fafafa;font:16px system-ui;padding:2rem\">"
      "<h1>QOR STUDIO</h1></body></html>";
  return r;
}

}  // namespace qor::bundle
