/*
 * Tests which addresses count as loopback http origins, and when the built-in https service origin
 * may be replaced.
 */
#include <gtest/gtest.h>

#include "core/service_origin.hpp"

namespace {

TEST(ServiceOrigin, LoopbackHttpOriginsOnly) {
  struct Case {
    const char* origin;
    bool ok;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8765", true},   {"http://localhost:1", true},         {"http://[::1]:65535", true},
      {"http://127.0.0.1", false},       {"http://127.0.0.1:", false},         {"http://127.0.0.1:0", false},
      {"http://127.0.0.1:65536", false}, {"http://127.0.0.1:08765", false},    {"http://127.0.0.1:8765/", false},
      {"https://127.0.0.1:8765", false}, {"http://127.0.0.2:8765", false},     {"http://example.com:80", false},
      {"http://localhost.evil:80", false}, {"http://127.0.0.1:87a5", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qor::config::is_loopback_http_origin(c.origin), c.ok) << c.origin;
}

TEST(ServiceOrigin, BuiltInOriginIsHttpsAndReplacedOnlyInLocalBuilds) {
  const auto built_in = qor::config::built_in_service_origin();
  EXPECT_EQ(built_in.substr(0, 8), "https://");
  EXPECT_NE(built_in.back(), '/');
  // An https address is refused in every build, so the origin in effect stays the built-in one.
  EXPECT_FALSE(qor::config::set_local_service_origin("https://evil.example"));
  EXPECT_EQ(qor::config::service_origin(), built_in);
  // Whether a loopback origin replaces the built-in one depends on local_service_build(), so the
  // test checks both outcomes through `replaced`.
  const bool replaced = qor::config::set_local_service_origin("http://127.0.0.1:9000");
  EXPECT_EQ(replaced, qor::config::local_service_build());
  EXPECT_EQ(qor::config::service_origin(), replaced ? "http://127.0.0.1:9000" : built_in);
}

}  // namespace
