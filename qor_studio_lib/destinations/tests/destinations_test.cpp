/*
 * Tests the destination rules and the five destination commands against a recording opener. Before
 * each test the fixture clears the QA profile and installs its RecordingLauncher. Afterwards it
 * restores the platform opener and resets the QA context, so each open request a command makes
 * lands in `opened`. The rule tests run over tables of codes and addresses built on the service
 * origin in effect. The command tests check the error word each refusal gives, that refusals open
 * nothing, and the exact addresses opened on success.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/command_contract.hpp"
#include "core/qa_context.hpp"
#include "core/service_origin.hpp"
#include "destinations/destinations.hpp"
#include "destinations/launcher.hpp"

namespace {

using qor::commands::Caller;
using qor::commands::CommandResult;
namespace d = qor::destinations;

// Records each address it is asked to open and answers with `accept`, so a test can make the open
// step fail without a browser.
class RecordingLauncher : public d::Launcher {
 public:
  bool open(const std::string& address) override {
    opened.push_back(address);
    return accept;
  }
  std::vector<std::string> opened;
  bool accept = true;
};

// Three callers: the main window on the app page, another window on the same page, and the main
// window showing a foreign page. The refusal tests expect the last two to be refused.
const Caller kMain{"main", "qor://localhost/index.html#/work"};
const Caller kOtherWindow{"help", "qor://localhost/index.html"};
const Caller kForeignPage{"main", "https://evil.example/"};

// The origin is read on each call, so the expected addresses follow whatever origin this build has
// in effect.
std::string origin() { return std::string(qor::config::service_origin()); }
std::string release(std::string_view rest) { return origin() + "/downloads/windows/" + std::string(rest); }

class DestinationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no profile directory, profile_present() is false and the commands get past their QA
    // guard.
    qor::qa::testing::set_profile_directory(std::nullopt);
    // `launcher` is a member initialised before SetUp runs, so the instance installed here is the
    // one the tests inspect.
    d::set_launcher(launcher);
  }
  void TearDown() override {
    // Restores the platform opener so the recording one does not stay installed after the fixture
    // ends.
    d::set_launcher(nullptr);
    qor::qa::testing::reset();
  }
  static void expect_error(const CommandResult& r, std::string_view word) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, std::string(word));
  }
  static void expect_ok(const CommandResult& r) {
    // A success carries a null value. The dump shows any unexpected value when the check fails.
    EXPECT_TRUE(r.ok) << r.value.dump();
    EXPECT_TRUE(r.value.is_null());
  }
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
};

// Besides length, every byte must be in the alphabet. The NUL case and the two-byte character case
// are both ten bytes long and are still refused.
TEST(SignInCode, Alphabet) {
  struct Case {
    std::string code;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"0123456789", true},   {"ABCDEFGHJK", true},  {"MNPQRSTVWX", true}, {"YZ00000000", true},
      {"abcdefghjk", false},  {"ABCDEFGHJk", false},  // lower case
      {"ABCDEFGHJI", false},  {"ABCDEFGHJL", false}, {"ABCDEFGHJO", false}, {"ABCDEFGHJU", false},
      {"ABCDEFGHJ", false},   {"ABCDEFGHJKM", false},  // 9 and 11
      {"", false},            {"ABCDE-GHJK", false}, {"ABCDE GHJK", false}, {std::string("ABCDE\0GHJK", 10), false},
      {"ABCDE\xc3\x89GHJ", false},  // 10 bytes with a two-byte character
  };
  for (const auto& c : cases) EXPECT_EQ(d::is_sign_in_code(c.code), c.ok) << c.code;
}

TEST(ReleaseRule, Addresses) {
  struct Case {
    std::string url;
    bool ok;
  };
  const std::string o = origin();
  // A well-formed file needs the origin as a byte prefix followed by the exact
  // "/downloads/windows/". A longer host, an added port, or a changed case in the folder fails at
  // that point.
  const std::vector<Case> cases = {
      {release("1.2.3/qor-studio-1.2.3-windows-unsigned-nsis.exe"), true},
      {release("v1_2/qor-studio-x64_beta-windows-unsigned-nsis.exe"), true},
      {release("x/qor-studio-windows-unsigned-nsis.exe"), true},  // prefix and suffix share the hyphen
      {release("x/qor-studiowindows-unsigned-nsis.exe"), false},
      {release("x/qor-studio-.exe"), false},
      {release("x/qor-studio-1-windows-unsigned-nsis.EXE"), false},
      {release("x/QOR-studio-1-windows-unsigned-nsis.exe"), false},
      {release("x/y/qor-studio-1-windows-unsigned-nsis.exe"), false},  // third segment
      {release("qor-studio-1-windows-unsigned-nsis.exe"), false},      // no folder
      {release("/qor-studio-1-windows-unsigned-nsis.exe"), false},     // empty folder
      {release("x/"), false},
      {release("x//qor-studio-1-windows-unsigned-nsis.exe"), false},
      {release("x/qor-studio-1-windows-unsigned-nsis.exe/"), false},
      {release("x%20y/qor-studio-1-windows-unsigned-nsis.exe"), false},
      {release("x/qor-studio-%31-windows-unsigned-nsis.exe"), false},
      {release("../qor-studio-1-windows-unsigned-nsis.exe"), false},
      {release("a..b/qor-studio-1-windows-unsigned-nsis.exe"), false},
      {release("x/qor-studio-..-windows-unsigned-nsis.exe"), false},
      {release("x/qor-studio-1-windows-unsigned-nsis.exe?x=1"), false},
      {release("x/qor-studio-1-windows-unsigned-nsis.exe#f"), false},
      {release("x/qor-studio-1-windows-unsigned-nsis.exe?"), false},
      {release("x\\qor-studio-1-windows-unsigned-nsis.exe"), false},
      {release("x/qor-studio-1 -windows-unsigned-nsis.exe"), false},
      {release(std::string("x/qor-studio-1\0-windows-unsigned-nsis.exe", 40)), false},
      {o + "/downloads/Windows/x/qor-studio-1-windows-unsigned-nsis.exe", false},
      {o + "/downloads/linux/x/qor-studio-1-windows-unsigned-nsis.exe", false},
      {o + ".evil.example/downloads/windows/x/qor-studio-1-windows-unsigned-nsis.exe", false},
      {o + ":444/downloads/windows/x/qor-studio-1-windows-unsigned-nsis.exe", false},
      {"https://evil.example/downloads/windows/x/qor-studio-1-windows-unsigned-nsis.exe", false},
      {"http" + o.substr(o.find(':')) + "/downloads/windows/x/qor-studio-1-windows-unsigned-nsis.exe",
       o.rfind("http:", 0) == 0},  // the same host over plain http (accepted only when the origin is http)
      {"", false},
  };
  // Beyond the table, an empty origin refuses even a well-formed address.
  for (const auto& c : cases) EXPECT_EQ(d::is_release_installer_url(c.url, o), c.ok) << c.url;
  EXPECT_FALSE(d::is_release_installer_url(release("x/qor-studio-1-windows-unsigned-nsis.exe"), ""));
}

// Each successful command appends one address, so `opened` lists them in call order.
TEST_F(DestinationsTest, OpensTheServicePagesItBuilds) {
  const std::string o = origin();
  expect_ok(qor::commands::desktop_qor_open(kMain, "0123456789"));
  expect_ok(qor::commands::desktop_studio_open(kMain, "ABCDEFGHJK"));
  expect_ok(qor::commands::desktop_signup_open(kMain));
  expect_ok(qor::commands::desktop_factory_cabinet_open(kMain, 7));
  expect_ok(qor::commands::desktop_factory_cabinet_open(kMain, 4294967295u));
  // A main-window caller built with AppOriginKind::HttpHost on a qor.localhost page is accepted,
  // here over http and below over https.
  expect_ok(qor::commands::desktop_factory_cabinet_open(Caller{"main", "http://qor.localhost/x", qor::core::AppOriginKind::HttpHost}, 1));
  const std::string installer = release("0.2.0/qor-studio-0.2.0-windows-unsigned-nsis.exe");
  // The release command opens the checked installer address unchanged rather than building one.
  expect_ok(qor::commands::desktop_release_open(Caller{"main", "https://qor.localhost/", qor::core::AppOriginKind::HttpHost}, installer));
  EXPECT_EQ(launcher->opened, (std::vector<std::string>{
                                  o + "/cabinet.html?login=1&desktop=1#desktop-code=0123456789",
                                  o + "/cabinet.html?login=1&studio-desktop=1#studio-desktop-code=ABCDEFGHJK",
                                  o + "/cabinet.html?login=1",
                                  o + "/cabinet.html?organization=7#company-factories",
                                  o + "/cabinet.html?organization=4294967295#company-factories",
                                  o + "/cabinet.html?organization=1#company-factories",
                                  installer,
                              }));
}

TEST_F(DestinationsTest, RefusalsOpenNothingAndFollowTheOrderOfChecks) {
  const std::string installer = release("0.2.0/qor-studio-0.2.0-windows-unsigned-nsis.exe");
  // Arguments before the caller for codes; the caller before the release rule.
  expect_error(qor::commands::desktop_qor_open(kMain, "012345678i"), d::kQorUnavailable);
  // A nine-character code fails the argument check and gives the studio command its own
  // unavailable word.
  expect_error(qor::commands::desktop_studio_open(kMain, "012345678"), d::kStudioUnavailable);
  expect_error(qor::commands::desktop_qor_open(kOtherWindow, "0123456789"), d::kQorUnavailable);
  expect_error(qor::commands::desktop_studio_open(kOtherWindow, "0123456789"), d::kStudioUnavailable);
  expect_error(qor::commands::desktop_studio_open(kForeignPage, "0123456789"), d::kStudioUnavailable);
  // A caller with no page address is refused like a foreign page.
  expect_error(qor::commands::desktop_studio_open(Caller{"main", std::nullopt}, "0123456789"), d::kStudioUnavailable);
  // The window name is compared case-sensitively, so "Main" is refused.
  expect_error(qor::commands::desktop_signup_open(Caller{"Main", "qor://localhost/"}), d::kQorUnavailable);
  expect_error(qor::commands::desktop_factory_cabinet_open(kMain, 0), d::kQorUnavailable);
  expect_error(qor::commands::desktop_factory_cabinet_open(kOtherWindow, 7), d::kQorUnavailable);
  // From the other window the caller check fails first, so even a malformed address gives
  // kQorUnavailable rather than kReleaseInvalid.
  expect_error(qor::commands::desktop_release_open(kOtherWindow, "not an address"), d::kQorUnavailable);
  // The main window passes the caller check, so the appended query is caught by the release rule.
  expect_error(qor::commands::desktop_release_open(kMain, installer + "?x"), d::kReleaseInvalid);
  expect_error(qor::commands::desktop_release_open(kMain, release("a/b/qor-studio-1-windows-unsigned-nsis.exe")),
               d::kReleaseInvalid);
  // None of the refusals reached the opener.
  EXPECT_TRUE(launcher->opened.empty());
}

// With a profile present, each command is refused with kQaExternalDisabled whatever its caller or
// arguments. The one exception is organisation 0, which desktop_factory_cabinet_open rejects
// before its QA guard.
TEST_F(DestinationsTest, QaProfileRefusesBeforeArgumentsExceptOrganisationZero) {
  qor::qa::testing::set_profile_directory("/tmp/qa-profile");
  const std::string installer = release("0.2.0/qor-studio-0.2.0-windows-unsigned-nsis.exe");
  for (const Caller& caller : {kMain, kOtherWindow}) {
    expect_error(qor::commands::desktop_qor_open(caller, "0123456789"), d::kQaExternalDisabled);
    expect_error(qor::commands::desktop_qor_open(caller, "bad"), d::kQaExternalDisabled);
    expect_error(qor::commands::desktop_studio_open(caller, "bad"), d::kQaExternalDisabled);
    expect_error(qor::commands::desktop_signup_open(caller), d::kQaExternalDisabled);
    expect_error(qor::commands::desktop_factory_cabinet_open(caller, 7), d::kQaExternalDisabled);
    expect_error(qor::commands::desktop_factory_cabinet_open(caller, 0), d::kQorUnavailable);
    expect_error(qor::commands::desktop_release_open(caller, installer), d::kQaExternalDisabled);
    expect_error(qor::commands::desktop_release_open(caller, "bad"), d::kQaExternalDisabled);
  }
  EXPECT_TRUE(launcher->opened.empty());
}

// When the opener refuses, each command gives its unavailable word. The release command gives
// kQorUnavailable here, not kReleaseInvalid.
TEST_F(DestinationsTest, AFailedOpenGivesTheCommandsUnavailableWord) {
  launcher->accept = false;
  expect_error(qor::commands::desktop_qor_open(kMain, "0123456789"), d::kQorUnavailable);
  expect_error(qor::commands::desktop_studio_open(kMain, "0123456789"), d::kStudioUnavailable);
  expect_error(qor::commands::desktop_signup_open(kMain), d::kQorUnavailable);
  expect_error(qor::commands::desktop_factory_cabinet_open(kMain, 7), d::kQorUnavailable);
  expect_error(qor::commands::desktop_release_open(kMain, release("x/qor-studio-1-windows-unsigned-nsis.exe")),
               d::kQorUnavailable);
  // All five requests reached the opener, even though each command reported failure.
  EXPECT_EQ(launcher->opened.size(), 5u);
}

TEST_F(DestinationsTest, ReplacingTheLauncherAndRestoringThePlatformOne) {
  // SetUp installed the recording opener, so launcher() returns that same instance.
  EXPECT_EQ(d::launcher(), launcher);
  // After a reset to nullptr, the next launcher() call creates a platform opener.
  d::set_launcher(nullptr);
  const auto platform = d::launcher();
  ASSERT_NE(platform, nullptr);
  EXPECT_NE(platform, launcher);
  EXPECT_EQ(d::launcher(), platform);  // the platform opener is kept once made
}

}  // namespace
