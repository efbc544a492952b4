/*
 * Table-driven tests of the caller check, origin serialisation and the reserved-host rewrite. Each
 * caller case pairs a window label and a current address with a backend kind, so the same address
 * is checked against both kinds.
 */
#include <gtest/gtest.h>

#include "commands/command_contract.hpp"
#include "core/app_origin.hpp"

namespace {

using qor::commands::Caller;
using qor::commands::caller_check;
using qor::commands::origin_of;
using qor::core::AppOriginKind;
constexpr auto kScheme = AppOriginKind::QorScheme;
constexpr auto kHttp = AppOriginKind::HttpHost;

TEST(CallerCheck, LabelAndOriginOfTheCurrentAddress) {
  // kind defaults to kScheme, so only the HttpHost cases name it.
  struct Case {
    const char* label;
    std::optional<std::string> url;
    bool ok;
    AppOriginKind kind = kScheme;
  };
  const Case cases[] = {
      {"main", "qor://localhost/", true},
      {"main", "qor://localhost/app/mobile?x=1#top", true},
      // Each backend accepts only its own forms: on WebKitGTK "qor.localhost"
      // is any loopback web server, on Windows "qor://" is nothing.
      {"main", "http://qor.localhost/", false},
      {"main", "https://qor.localhost/settings", false},
      {"main", "http://qor.localhost/", true, kHttp},
      {"main", "https://qor.localhost/settings", true, kHttp},
      {"main", "HTTP://QOR.LOCALHOST/", true, kHttp},    // origins serialise in lower case
      {"main", "http://qor.localhost:80/", true, kHttp},  // default port is not part of the origin
      {"main", "qor://localhost/", false, kHttp},
      {"main", "http://localhost/", false, kHttp},
      {"Main", "qor://localhost/", false},
      {"main ", "qor://localhost/", false},
      {"other", "qor://localhost/", false},
      {"", "qor://localhost/", false},
      {"main", std::nullopt, false},
      {"main", "about:blank", false},
      {"main", "http://qor.localhost:8080/", false, kHttp},
      {"main", "https://qor.localhost:80/", false, kHttp},
      {"main", "http://127.0.0.1:8765/", false},
      {"main", "https://app.qorstudio.ru/", false},
      {"main", "qor://localhost.evil/", false},
      {"main", "qor://user@localhost/", false},
      {"main", "qor://localhost:1/", false},
      {"main", "file:///index.html", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(caller_check(Caller{c.label, c.url, c.kind}), c.ok) << c.label << " " << c.url.value_or("<none>");
  }
}

TEST(OriginOf, SerialisesSchemeHostAndNonDefaultPort) {
  // Scheme and host are lower-cased, and the scheme's default port (80 for http, 443 for https) is
  // dropped. 8443 stays because it is not the https default.
  EXPECT_EQ(origin_of("http://Example.COM:80/a"), "http://example.com");
  EXPECT_EQ(origin_of("https://example.com:443"), "https://example.com");
  EXPECT_EQ(origin_of("https://example.com:8443/x"), "https://example.com:8443");
  EXPECT_EQ(origin_of("http://[::1]:8765/api/"), "http://[::1]:8765");
  // Text that is not a URL, an empty host and a non-numeric port all yield no origin.
  EXPECT_EQ(origin_of("not a url"), std::nullopt);
  EXPECT_EQ(origin_of("http:///path"), std::nullopt);
  EXPECT_EQ(origin_of("http://host:12a/"), std::nullopt);
}

}  // namespace

TEST(AppSchemeRequestUri, OnlyTheReservedHostTakesTheSchemeForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://qor.localhost/", "qor://localhost/"},
      {"http://qor.localhost", "qor://localhost/"},
      {"https://qor.localhost/cad-preview/occt-0.0.23/worker.js?x=1", "qor://localhost/cad-preview/occt-0.0.23/worker.js?x=1"},
      {"http://qor.localhost?a", "qor://localhost/?a"},
      // Not the reserved host: left as it is, so the worker rule refuses it.
      {"http://qor.localhost:8080/a", "http://qor.localhost:8080/a"},
      {"http://qor.localhost.evil/a", "http://qor.localhost.evil/a"},
      {"http://user@qor.localhost/a", "http://user@qor.localhost/a"},
      {"HTTP://QOR.LOCALHOST/a", "HTTP://QOR.LOCALHOST/a"},
      {"qor://localhost/a", "qor://localhost/a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(qor::core::app_scheme_request_uri(in), out) << in;
}
