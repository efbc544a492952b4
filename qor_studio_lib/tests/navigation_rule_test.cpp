#include <gtest/gtest.h>

#include "shell/navigation_rule.hpp"

namespace {

using qor::core::AppOriginKind;

TEST(NavigationRule, APageKeepsTheWindowOnItsBackendsAppOrigin) {
  constexpr auto scheme = AppOriginKind::QorScheme;
  constexpr auto http = AppOriginKind::HttpHost;
  // Each case carries the origin kind, since the same URI is allowed for one backend and refused
  // for the other.
  const struct {
    const char* uri;
    AppOriginKind kind;
    bool allowed;
  } cases[] = {
      {"qor://localhost/login?next=%2Fplan", scheme, true},
      {"about:blank", scheme, true},
      {"about:srcdoc", scheme, true},
      {"blob:qor://localhost/6d1f0c2e-1111-4222-8333-944455556666", scheme, true},
      {"http://qor.localhost/", scheme, false},  // a loopback web server on WebKitGTK
      {"http://qor.localhost/", http, true},
      {"https://qor.localhost/x", http, true},
      {"qor://localhost/", http, false},
      {"blob:http://127.0.0.1:8080/6d1f0c2e", scheme, false},
      {"http://127.0.0.1:8765/cabinet/", scheme, false},
      {"https://app.qorstudio.ru/", scheme, false},
      {"file:///etc/passwd", scheme, false},
      {"data:text/html,<p>x", scheme, false},
      {"javascript:alert(1)", scheme, false},
      {"about:config", scheme, false},
      {"", scheme, false},
  };
  for (const auto& c : cases) EXPECT_EQ(qor::shell::page_navigation_allowed(c.uri, c.kind), c.allowed) << c.uri;
}

}  // namespace
