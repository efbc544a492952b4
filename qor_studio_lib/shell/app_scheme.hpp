#pragma once
// The app scheme's request handler: the bundle component's when it is built,
// otherwise a small built-in page with the same interface.
#if defined(QOR_HAVE_BUNDLE)
#include "bundle/app_scheme.hpp"
#else
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::bundle {
struct Request {
  std::string method;
  std::string uri;
};
struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
Response serve(const Request& request, std::string_view html_policy);
}  // namespace qor::bundle
#endif
