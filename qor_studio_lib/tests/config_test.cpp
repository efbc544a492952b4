/*
 * Tests the built-in configuration and the shell's fixed texts: when an updater section may
 * register, the shipped window, identity and updater values, the content security policy string,
 * which window and URL may reach platform commands for each app origin kind, the exact startup
 * error page, and the bridge and event scripts. Expected values are literals, so any change to a
 * shipped string or table shows up here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "core/service_origin.hpp"
#include "shell/bridge.hpp"
#include "shell/error_page.hpp"

namespace {

using nlohmann::json;

TEST(UpdaterRegistration, AllConditionsMustHold) {
  struct Case {
    const char* name;
    json section;
    bool registered;
  };
  const std::string endpoint = "https://app.example/desktop-updates/windows-x86_64.json";
  const std::vector<Case> cases = {
      {"complete", {{"pubkey", "a2V5"}, {"endpoints", {endpoint}}}, true},
      {"two https endpoints", {{"pubkey", "k"}, {"endpoints", {endpoint, "https://b"}}}, true},
      {"exactly https:// plus one byte", {{"pubkey", "k"}, {"endpoints", {"https://x"}}}, true},
      {"empty pubkey", {{"pubkey", ""}, {"endpoints", {endpoint}}}, false},
      {"pubkey not a string", {{"pubkey", 5}, {"endpoints", {endpoint}}}, false},
      {"pubkey missing", {{"endpoints", {endpoint}}}, false},
      {"empty endpoints", {{"pubkey", "k"}, {"endpoints", json::array()}}, false},
      {"endpoints not an array", {{"pubkey", "k"}, {"endpoints", endpoint}}, false},
      {"endpoints missing", {{"pubkey", "k"}}, false},
      {"one http endpoint", {{"pubkey", "k"}, {"endpoints", {endpoint, "http://app.example/u.json"}}}, false},
      {"seven bytes", {{"pubkey", "k"}, {"endpoints", {"https:/"}}}, false},
      {"scheme in capitals", {{"pubkey", "k"}, {"endpoints", {"HTTPS://app.example/u.json"}}}, false},
      {"endpoint not a string", {{"pubkey", "k"}, {"endpoints", {7}}}, false},
      {"section not an object", json::array(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(qor::config::updater_registration_allowed(c.section), c.registered) << c.name;
}

TEST(BuiltInConfiguration, WindowIdentityAndUpdaterSection) {
  const auto& config = qor::config::built_in(qor::core::AppOriginKind::QorScheme);
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& w = config.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "QOR STUDIO");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1280, 800));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(360, 640));
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.create_at_start);
  EXPECT_EQ(config.identity.product_name, "QOR STUDIO");
  EXPECT_EQ(config.identity.version, "0.1.32");
  EXPECT_EQ(config.identity.identifier, "ru.qorstudio.desktop");

  // The shipped section registers the updater: one https endpoint on the
  // service origin, a 152-character key, passive installs.
  EXPECT_TRUE(qor::config::updater_registration_allowed(config.updater));
  // The endpoint is the built-in service origin plus a fixed path, so it follows that origin.
  EXPECT_EQ(config.updater["endpoints"],
            json::array({std::string(qor::config::built_in_service_origin()) + "/desktop-updates/windows-x86_64.json"}));
  EXPECT_EQ(config.updater["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(config.updater["windows"]["installMode"], "passive");
}

// Directive order is fixed; the service origin goes into connect-src and media-src, hashes follow
// 'self' in script-src, and the optional third argument, a local origin, comes right after the
// service origin in both lists.
TEST(ContentSecurityPolicy, DirectivesInOrderWithHashesAndLocalOrigin) {
  EXPECT_EQ(qor::config::content_security_policy("https://app.example", {"'sha256-AAA='"}),
            "default-src 'self'; connect-src 'self' https://app.example http://ipc.localhost; "
            "img-src 'self' data: blob: https:; media-src 'self' https://app.example; "
            "style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-AAA='; frame-src 'self' blob:");
  EXPECT_EQ(qor::config::content_security_policy("https://app.example", {}, "http://127.0.0.1:8765"),
            "default-src 'self'; connect-src 'self' https://app.example http://127.0.0.1:8765 http://ipc.localhost; "
            "img-src 'self' data: blob: https:; media-src 'self' https://app.example http://127.0.0.1:8765; "
            "style-src 'self' 'unsafe-inline'; script-src 'self'; frame-src 'self' blob:");
}

TEST(Capabilities, OnlyTheMainWindowOnTheAppOriginOfItsBackend) {
  using qor::core::AppOriginKind;
  constexpr auto scheme = AppOriginKind::QorScheme;
  constexpr auto http = AppOriginKind::HttpHost;
  struct Case {
    AppOriginKind kind;
    std::string label;
    std::optional<std::string> url;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {scheme, "main", "qor://localhost/", true},
      {scheme, "main", "qor://localhost/app/mobile?x=1#y", true},
      {scheme, "main", "http://qor.localhost/", false},  // a loopback web server under WebKitGTK
      {scheme, "main", "https://qor.localhost/index.html", false},
      {http, "main", "http://qor.localhost/", true},
      {http, "main", "https://qor.localhost/index.html", true},
      {http, "main", "qor://localhost/", false},
      {http, "main", "http://qor.localhost:8080/", false},
      {scheme, "Main", "qor://localhost/", false},
      {scheme, "second", "qor://localhost/", false},
      {scheme, "main", std::nullopt, false},
      {scheme, "main", "about:blank", false},
      {scheme, "main", "qor://localhost:8080/", false},
      {scheme, "main", "qor://evil.localhost/", false},
      {scheme, "main", "http://127.0.0.1:8765/", false},
      {http, "main", "https://app.qorstudio.ru/", false},
  };
  // Each case uses the configuration of its own kind, so one URL can be allowed under one kind and
  // refused under the other.
  for (const auto& c : cases) {
    const auto& config = qor::config::built_in(c.kind);
    EXPECT_EQ(qor::config::platform_access_allowed(config, {c.label, c.url, c.kind}), c.allowed)
        << c.label << " " << c.url.value_or("<none>");
  }
  // The table itself lists exactly the backend's forms.
  EXPECT_EQ(qor::config::built_in(scheme).capabilities.at(0).origins, std::vector<std::string>{"qor://localhost"});
  EXPECT_EQ(qor::config::built_in(http).capabilities.at(0).origins,
            (std::vector<std::string>{"http://qor.localhost", "https://qor.localhost"}));
}

// The page is compared byte for byte, so any edit to its markup or text fails here.
TEST(StartupErrorPage, ExactBytes) {
  EXPECT_EQ(qor::shell::kStartupErrorPage,
            "<!doctype html><html lang='ru'><meta charset='utf-8'>"
            "<meta name='viewport' content='width=device-width, initial-scale=1'><title>QOR STUDIO</title>"
            "<body style='background:#171717;color:#fafafa;font:16px system-ui;padding:2rem'>"
            "<h1>\xD0\x9D\xD0\xB5 \xD1\x83\xD0\xB4\xD0\xB0\xD0\xBB\xD0\xBE\xD1\x81\xD1\x8C "
            "\xD0\xBE\xD1\x82\xD0\xBA\xD1\x80\xD1\x8B\xD1\x82\xD1\x8C QOR STUDIO</h1>"
            "<p>\xD0\x97\xD0\xB0\xD0\xBA\xD1\x80\xD0\xBE\xD0\xB9\xD1\x82\xD0\xB5 \xD0\xBE\xD0\xBA\xD0\xBD\xD0\xBE "
            "\xD0\xB8 \xD0\xB7\xD0\xB0\xD0\xBF\xD1\x83\xD1\x81\xD1\x82\xD0\xB8\xD1\x82\xD0\xB5 "
            "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBE\xD0\xB6\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 "
            "\xD1\x81\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0.</p>"
            "<p>\xD0\x95\xD1\x81\xD0\xBB\xD0\xB8 \xD0\xBE\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0 "
            "\xD0\xBF\xD0\xBE\xD0\xB2\xD1\x82\xD0\xBE\xD1\x80\xD0\xB8\xD1\x82\xD1\x81\xD1\x8F, "
            "\xD0\xBE\xD0\xB1\xD1\x80\xD0\xB0\xD1\x82\xD0\xB8\xD1\x82\xD0\xB5\xD1\x81\xD1\x8C "
            "\xD0\xB2 \xD0\xBF\xD0\xBE\xD0\xB4\xD0\xB4\xD0\xB5\xD1\x80\xD0\xB6\xD0\xBA\xD1\x83.</p>"
            "</body></html>");
  // No head element, no script, attribute values in single quotes.
  const std::string_view page = qor::shell::kStartupErrorPage;
  // These hold whatever the wording; a double quote anywhere, not only in attributes, fails the
  // check.
  EXPECT_EQ(page.find("<head"), std::string_view::npos);
  EXPECT_EQ(page.find("<script"), std::string_view::npos);
  EXPECT_EQ(page.find('"'), std::string_view::npos);
  EXPECT_EQ(qor::shell::kStartupFailureTitle, "QOR STUDIO \xE2\x80\x94 \xD0\xBD\xD0\xB5 \xD1\x83\xD0\xB4\xD0\xB0"
                                              "\xD0\xBB\xD0\xBE\xD1\x81\xD1\x8C \xD0\xB7\xD0\xB0\xD0\xBF\xD1\x83"
                                              "\xD1\x81\xD1\x82\xD0\xB8\xD1\x82\xD1\x8C WebView");
}

// The hash source must equal the hash of the exact injected text, so the text and its hash change
// together when the origin argument changes.
TEST(Bridge, HashSourceCoversTheInjectedTextAndTheOrigin) {
  const auto shipped = qor::shell::bridge_script(std::nullopt);
  // The build-time hash is the hash of exactly the text that is injected.
  EXPECT_EQ(shipped.hash_source, qor::shell::sha256_hash_source(shipped.text));
  // 53 characters: the 8-character 'sha256- prefix, 44 base64 characters of a 32-byte digest, and
  // the closing quote.
  EXPECT_TRUE(shipped.hash_source.starts_with("'sha256-") && shipped.hash_source.size() == 8 + 44 + 1);
  EXPECT_NE(shipped.text.find("__QOR_DESKTOP__"), std::string::npos);
  EXPECT_NE(shipped.text.find("windowsCommandSet: true"), std::string::npos);
  // The script ends by calling with the origin as a JSON value: null when none is given, a quoted
  // string otherwise.
  EXPECT_TRUE(shipped.text.ends_with("(null);\n"));

  const auto local = qor::shell::bridge_script("http://127.0.0.1:9000");
  EXPECT_TRUE(local.text.ends_with("(\"http://127.0.0.1:9000\");\n"));
  EXPECT_EQ(local.hash_source, qor::shell::sha256_hash_source(local.text));
  EXPECT_NE(local.hash_source, shipped.hash_source);
  // A known vector for the hash source itself.
  EXPECT_EQ(qor::shell::sha256_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

// The payload is JSON inside a script: the closing script tag stays as written while U+2028 and
// the quote are escaped, and the && guard makes the call do nothing when the deliver function is
// absent.
TEST(Bridge, EventScriptCarriesEscapedJson) {
  const auto script = qor::shell::event_delivery_script("studio-update-progress", {{"text", "</script>\u2028\"x"}});
  EXPECT_EQ(script,
            "window.__QOR_DESKTOP_DELIVER__ && window.__QOR_DESKTOP_DELIVER__(\"studio-update-progress\", "
            "{\"text\":\"</script>\\u2028\\\"x\"});");
}

}  // namespace
