/*
 * Tests start-up in two layers. start_first_navigation must clear service workers for the app
 * origin and navigate only after that clear completes. On any failure it shows the start-up error
 * page, and if that is refused too it sets the failure title. run_program is driven with a
 * FakeShell from a factory, checking exit codes 0 and 101 and error text. It also checks the main
 * window's options, the bridge script and its hash in the policy header, the update hand-off and
 * the local service origin switch.
 */
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "core/qa_context.hpp"
#include "core/service_origin.hpp"
#include "fake_shell.hpp"
#include "shell/bridge.hpp"
#include "shell/error_page.hpp"
#include "shell/startup.hpp"

namespace {

using qor::testing::FakeShell;
using qor::testing::FakeWindow;

TEST(FirstNavigation, ResetThenAppRootThenDegrade) {
  struct Case {
    const char* name;
    bool clear_issued;
    // Read only when clear_issued is true; the clear's completion is then called with this value.
    std::optional<bool> clear_result;  // nullopt: not issued
    bool navigate_ok, error_page_ok;
    std::vector<std::string> calls;
    std::string url;
    bool error_page_shown;
    bool failure_title;
    qor::core::AppOriginKind kind = qor::core::AppOriginKind::QorScheme;
  };
  // Only "error page refused too" sets failure_title; its error page still counts as shown because
  // FakeWindow stores the HTML before reporting failure.
  const std::vector<Case> cases = {
      {"normal", true, true, true, true, {"clear qor://localhost", "navigate qor://localhost/"}, "qor://localhost/", false, false},
      {"reset failed", true, false, true, true, {"clear qor://localhost", "navigate_to_string"}, "about:blank", true, false},
      {"navigation refused", true, true, false, true,
       {"clear qor://localhost", "navigate qor://localhost/", "navigate_to_string"}, "about:blank", true, false},
      {"reset not issued", false, std::nullopt, true, true, {"clear qor://localhost", "navigate_to_string"}, "about:blank", true, false},
      {"error page refused too", true, false, true, false, {"clear qor://localhost", "navigate_to_string"}, "about:blank", true, true},
      // The WebView2 backend resets and loads the http form of the app origin.
      {"http host", true, true, true, true, {"clear http://qor.localhost", "navigate http://qor.localhost/"},
       "http://qor.localhost/", false, false, qor::core::AppOriginKind::HttpHost},
      {"http host, reset failed", true, false, true, true, {"clear http://qor.localhost", "navigate_to_string"},
       "about:blank", true, false, qor::core::AppOriginKind::HttpHost},
  };
  for (const auto& c : cases) {
    qor::shell::WindowOptions options;
    options.label = "main";
    options.title = "QOR STUDIO";
    options.start_url = "about:blank";
    FakeWindow w(options);
    w.clear_issued = c.clear_issued;
    w.navigate_ok = c.navigate_ok;
    w.navigate_to_string_ok = c.error_page_ok;
    qor::shell::start_first_navigation(w, c.kind);
    // Nothing loads before the reset has completed.
    if (c.clear_issued) {
      EXPECT_EQ(w.calls, std::vector<std::string>{c.calls.front()}) << c.name;
      ASSERT_TRUE(w.pending_clear) << c.name;
      w.pending_clear(*c.clear_result);
    }
    EXPECT_EQ(w.calls, c.calls) << c.name;
    // On failure url stays at the about:blank start URL, since navigate_to_string does not change
    // it.
    EXPECT_EQ(w.url, c.url) << c.name;
    EXPECT_EQ(w.shown_html == qor::shell::kStartupErrorPage, c.error_page_shown) << c.name;
    EXPECT_EQ(w.title(), c.failure_title ? std::string(qor::shell::kStartupFailureTitle) : "QOR STUDIO") << c.name;
  }
}

TEST(FirstNavigation, FollowsTheBackendsAppOriginForm) {
  qor::shell::WindowOptions options;
  options.label = "main";
  FakeWindow w(options);
  // The clear completes inside start_first_navigation, so both logged calls are in place once it
  // returns.
  w.complete_clear_at_once = true;
  qor::shell::start_first_navigation(w, qor::core::AppOriginKind::HttpHost);
  EXPECT_EQ(w.calls, (std::vector<std::string>{"clear http://qor.localhost", "navigate http://qor.localhost/"}));
}

class RunProgramTest : public ::testing::Test {
 protected:
  // The QA context outlives a single run_program call, so each test starts and ends from a reset.
  void SetUp() override { qor::qa::testing::reset(); }
  void TearDown() override { qor::qa::testing::reset(); }

  // Builds a null-terminated argv that points into args; the factory counts each call and yields
  // nullptr when no shell is given, and error text goes to err.
  int run(std::vector<std::string> args, FakeShell* shell) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return qor::shell::run_program(
        static_cast<int>(args.size()), argv.data(),
        [&]() -> std::unique_ptr<qor::shell::WindowShell> {
          ++shells_made;
          if (!shell) return nullptr;
          return std::unique_ptr<qor::shell::WindowShell>(shell);
        },
        err);
  }

  std::ostringstream err;
  int shells_made = 0;
};

TEST_F(RunProgramTest, QaSwitchEndsStartupBeforeAnythingElse) {
  auto* shell = new FakeShell;
  // The bare QA switch without a valid context ends start-up with 101 before the factory is
  // called.
  EXPECT_EQ(run({"qor_studio", "--x", "--studio-isolated-qa"}, shell), 101);
  delete shell;
  EXPECT_EQ(shells_made, 0);  // no event loop, no window
  EXPECT_NE(err.str().find("isolated QA context must be valid before startup: qa_profile_mode_mismatch"),
            std::string::npos)
      << err.str();
}

TEST_F(RunProgramTest, NormalRunCreatesTheMainWindowAndReachesTheAppOrigin) {
  auto* shell = new FakeShell;
  std::optional<nlohmann::json> version;
  // Uses the command channel that run_program installed to send an app_version message as the
  // window would.
  shell->during_run = [&](FakeShell& s) {
    ASSERT_EQ(s.windows.size(), 1u);
    s.channel(*s.windows[0], R"({"kind":"app_version"})",
              [&](std::string text) { version = nlohmann::json::parse(text); });
  };
  // Neither the valued form nor the upper-case spelling is taken as the bare QA switch: the run
  // succeeds with no QA profile.
  EXPECT_EQ(run({"qor_studio", "--studio-isolated-qa=/tmp/x", "--STUDIO-ISOLATED-QA"}, shell), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  ASSERT_EQ(shell->windows.size(), 1u);
  const FakeWindow& w = *shell->windows[0];
  EXPECT_EQ(w.options.label, "main");
  EXPECT_EQ(w.options.title, "QOR STUDIO");
  EXPECT_EQ(w.options.start_url, "about:blank");
  EXPECT_EQ(std::make_pair(w.options.width, w.options.height), std::make_pair(1280, 800));
  EXPECT_EQ(std::make_pair(w.options.min_width, w.options.min_height), std::make_pair(360, 640));
  EXPECT_FALSE(w.options.data_directory);  // no QA profile
  EXPECT_EQ(w.url, "qor://localhost/");
  EXPECT_TRUE(qor::shell::registered_updater());
  ASSERT_TRUE(version);
  EXPECT_EQ((*version)["value"]["version"], "0.1.32");

  // The bridge goes into every page, and HTML of the app scheme carries the
  // policy with the bridge's hash.
  EXPECT_NE(shell->start_script.find("__QOR_DESKTOP__"), std::string::npos);
  // Requests the app root through the installed scheme handler to read its Content-Security-Policy
  // header.
  const auto response = shell->scheme({"GET", "qor://localhost/"});
  EXPECT_EQ(response.status, 200);
  std::string policy;
  for (const auto& [name, value] : response.headers) {
    if (name == "Content-Security-Policy") policy = value;
  }
  // The policy must carry the hash of the exact start script, which ties the injected bridge to
  // the page policy.
  EXPECT_NE(policy.find(qor::shell::sha256_hash_source(shell->start_script)), std::string::npos) << policy;
  if (qor::config::local_service_build()) {
    EXPECT_NE(policy.find(std::string(qor::config::service_origin())), std::string::npos) << policy;
  }
  delete shell;
}

// The update hand-off restarts the installer with the program's arguments,
// byte for byte, and ends the process only after the shell's orderly-exit
// clean-up has closed the window.
TEST_F(RunProgramTest, UpdateHandOffGetsTheArgumentsAndTheShellsCleanUp) {
  auto* shell = new FakeShell;
  bool cleaned_up = false;
  std::vector<std::string> given;
  // Reads the update settings registered during start-up; calling their before_exit must run the
  // shell's before_exit once and close the window.
  shell->during_run = [&](FakeShell& s) {
    const auto* settings = qor::shell::configured_update_settings();
    ASSERT_TRUE(settings);
    given = settings->program_args;
    ASSERT_TRUE(settings->before_exit);
    settings->before_exit();
    cleaned_up = s.before_exit_calls == 1 && s.windows.size() == 1 && s.windows[0]->closed;
  };
  // Non-ASCII and backslash arguments check that program_args drops argv[0] and keeps every other
  // argument byte for byte.
  EXPECT_EQ(run({"qor_studio", "--x", "Привет мир", "C:\\Users\\Иван\\план.txt"}, shell), 0) << err.str();
  EXPECT_EQ(given, (std::vector<std::string>{"--x", "Привет мир", "C:\\Users\\Иван\\план.txt"}));
  EXPECT_TRUE(cleaned_up);
  delete shell;
}

TEST_F(RunProgramTest, FatalStartupFailures) {
  {
    auto* shell = new FakeShell;
    shell->create_error = "no display for the window";
    EXPECT_EQ(run({"qor_studio"}, shell), 101);
    EXPECT_NE(err.str().find("Failed to setup app: no display for the window"), std::string::npos) << err.str();
    delete shell;
  }
  // A factory that yields no shell and a shell that cannot start both end with 101 and the same
  // message; err and the QA state are reset on each pass.
  for (bool no_shell : {false, true}) {
    qor::qa::testing::reset();
    err.str("");
    auto* shell = no_shell ? nullptr : new FakeShell;
    if (shell) shell->can_start = false;
    EXPECT_EQ(run({"qor_studio"}, shell), 101);
    EXPECT_NE(err.str().find("error while running QOR STUDIO"), std::string::npos) << err.str();
    delete shell;
  }
}

TEST_F(RunProgramTest, LocalServiceOriginSwitch) {
  auto* shell = new FakeShell;
  // Without local-service support the switch is ignored and the built-in origin stays.
  if (!qor::config::local_service_build()) {
    // Shipped builds have no such switch: the argument changes nothing.
    EXPECT_EQ(run({"qor_studio", "--service-origin=http://127.0.0.1:40001"}, shell), 0) << err.str();
    EXPECT_EQ(qor::config::service_origin(), qor::config::built_in_service_origin());
    EXPECT_EQ(shell->start_script.find("127.0.0.1:40001"), std::string::npos);
    delete shell;
    return;
  }
  // An https origin on another host is refused before any shell is made, with the switch named in
  // the error.
  EXPECT_EQ(run({"qor_studio", "--service-origin=https://app.example"}, shell), 101);
  EXPECT_EQ(shells_made, 0);
  EXPECT_NE(err.str().find("--service-origin"), std::string::npos);

  qor::qa::testing::reset();
  EXPECT_EQ(run({"qor_studio", "--service-origin=http://127.0.0.1:40001"}, shell), 0) << err.str();
  EXPECT_EQ(qor::config::service_origin(), "http://127.0.0.1:40001");
  // The accepted origin appears as a quoted string in the bridge start script.
  EXPECT_NE(shell->start_script.find("\"http://127.0.0.1:40001\""), std::string::npos);
  delete shell;
}

}  // namespace
