/*
 * Checks the download-address rule: download_url_allowed must accept an installer URL only when it
 * is https on exactly the service host at the default port, with no user info, query or fragment,
 * and a plain path under /downloads/windows/ ending in -update.nsis.exe. allowed_download_address
 * must return that address in canonical form. Both tests take the host from origin_host on the
 * service origin.
 */
#include <gtest/gtest.h>

#include "qor/update/url_rule.hpp"

using qor::update::allowed_download_address;
using qor::update::download_url_allowed;

// Each case pairs a URL with its expected verdict. The refusals cover a trailing dot on the host,
// a punycode or Cyrillic look-alike, any percent escape or space, dot segments, a doubled slash, a
// changed case in the path or suffix, and a missing scheme separator.
TEST(DownloadUrlRule, AcceptsOnlyPlainInstallerAddressesOnTheServiceHost) {
  // ASSERT rather than EXPECT, because every case below is judged against this host and would
  // mislead if it were wrong.
  const std::string host = qor::update::origin_host("https://app.qorstudio.ru");
  ASSERT_EQ(host, "app.qorstudio.ru");
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://app.qorstudio.ru/downloads/windows/qor-studio-0.1.33-update.nsis.exe", true},
      {"https://app.qorstudio.ru:443/downloads/windows/a-update.nsis.exe", true},  // the default port is dropped
      {"HTTPS://APP.qorstudio.ru/downloads/windows/a-update.nsis.exe", true},      // scheme and host fold case
      {"https://app.qorstudio.ru/downloads/windows/sub/dir_1.2/a-update.nsis.exe", true},
      {"https://app.qorstudio.ru/downloads/windows/-update.nsis.exe", true},
      {"http://app.qorstudio.ru/downloads/windows/a-update.nsis.exe", false},
      {"https://app.qorstudio.ru.evil.test/downloads/windows/a-update.nsis.exe", false},
      {"https://evil.test/downloads/windows/a-update.nsis.exe", false},
      {"https://app.qorstudio.ru./downloads/windows/a-update.nsis.exe", false},
      {"https://xn--app-qorstudio.ru/downloads/windows/a-update.nsis.exe", false},
      {"https://аpp.qorstudio.ru/downloads/windows/a-update.nsis.exe", false},  // Cyrillic "а"
      {"https://app.qorstudio.ru:8443/downloads/windows/a-update.nsis.exe", false},
      {"https://user@app.qorstudio.ru/downloads/windows/a-update.nsis.exe", false},
      {"https://:pw@app.qorstudio.ru/downloads/windows/a-update.nsis.exe", false},
      {"https://app.qorstudio.ru/downloads/windows/a-update.nsis.exe?x=1", false},
      {"https://app.qorstudio.ru/downloads/windows/a-update.nsis.exe?", false},
      {"https://app.qorstudio.ru/downloads/windows/a-update.nsis.exe#f", false},
      {"https://app.qorstudio.ru/downloads/windows/../windows/a-update.nsis.exe", false},
      {"https://app.qorstudio.ru/downloads/windows/./a-update.nsis.exe", false},
      {"https://app.qorstudio.ru/downloads/windows/%2e%2e/a-update.nsis.exe", false},
      {"https://app.qorstudio.ru/downloads/windows/a%20b-update.nsis.exe", false},
      {"https://app.qorstudio.ru/downloads/windows/a b-update.nsis.exe", false},
      {"https://app.qorstudio.ru/downloads/windows/a\\b-update.nsis.exe", false},
      {"https://app.qorstudio.ru/downloads/windows/ä-update.nsis.exe", false},
      {"https://app.qorstudio.ru/downloads/windows/a-update.NSIS.exe", false},
      {"https://app.qorstudio.ru/downloads/windows/a-update.nsis.exe.zip", false},
      {"https://app.qorstudio.ru/downloads/Windows/a-update.nsis.exe", false},
      {"https://app.qorstudio.ru/downloads/a-update.nsis.exe", false},
      {"https://app.qorstudio.ru/downloads/windows/", false},
      {"https://app.qorstudio.ru//downloads/windows/a-update.nsis.exe", false},
      {"https:app.qorstudio.ru/downloads/windows/a-update.nsis.exe", false},
      {"app.qorstudio.ru/downloads/windows/a-update.nsis.exe", false},
      {"", false},
  };
  // Streaming the URL into the message names the failing case, and EXPECT keeps checking the
  // remaining ones.
  for (const auto& c : cases) EXPECT_EQ(download_url_allowed(c.url, host), c.allowed) << c.url;
}

TEST(DownloadUrlRule, RequestsTheCanonicalAddress) {
  // Canonical form lowercases the scheme and host and drops :443 but keeps the path's case, so
  // A-update.nsis.exe stays as given.
  EXPECT_EQ(allowed_download_address("HTTPS://App.QorStudio.ru:443/downloads/windows/A-update.nsis.exe",
                                     "app.qorstudio.ru"),
            "https://app.qorstudio.ru/downloads/windows/A-update.nsis.exe");
  // An empty service host matches nothing, so the result tests false and no address is produced.
  EXPECT_FALSE(allowed_download_address("https://app.qorstudio.ru/downloads/windows/a-update.nsis.exe", ""));
}
