// The four update commands in the Windows build, over WinHTTP, against the
// loopback server and fixtures of update-boundary's tests/windows/run.sh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "../recorders.hpp"
#include "commands/command_contract.hpp"
#include "studio_updater/handoff.hpp"
#include "studio_updater/state.hpp"

using namespace studio_updater;
using namespace studio_updater::testing;
using namespace qor::commands;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// An unset variable reads as empty text, which the first assertion uses to tell that the test was
// not started through the script.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Whole file as raw bytes; a missing file gives an empty string rather than an error.
std::string read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One caller, labelled main on the http app origin, is used for every command below.
const Caller kMainWindow{"main", "http://qor.localhost/app", qor::core::AppOriginKind::HttpHost};

}  // namespace

TEST(WinSession, CheckDownloadInstallOverWinHttp) {
  ASSERT_FALSE(env("QOR_TEST_PROXY").empty()) << "run through update-boundary/tests/windows/run.sh";
  const std::string installer = read(env("QOR_TEST_FILES") + "/app-update.nsis.exe");
  // The manifest names the fixture installer, its exact byte count and the prehashed signature,
  // and is written next to the fixture as offer.json.
  const json manifest = {
      {"version", "0.2.0"},
      {"bytes", installer.size()},
      {"platforms",
       {{"windows-x86_64",
         {{"url", "https://updates.qor.test/downloads/windows/ok/app-update.nsis.exe"},
          {"signature", read(env("QOR_TEST_DIR") + "/sig-prehashed.b64")}}}}}};
  std::ofstream(env("QOR_TEST_FILES") + "/offer.json", std::ios::binary) << manifest.dump();

  // The settings aim the session at the test origin and send traffic through the test proxy and
  // CA; before_exit is an empty callable.
  State state;
  Settings s = default_settings();
  s.endpoint = "https://updates.qor.test/m/offer.json";
  s.service_origin = "https://updates.qor.test";
  s.pubkey = read(env("QOR_TEST_DIR") + "/key.b64");
  s.transport.proxy = env("QOR_TEST_PROXY");
  s.transport.ca_file = env("QOR_TEST_CA");
  s.before_exit = [] {};
  state.configure(std::move(s));
  auto launcher = std::make_shared<RecordingLauncher>();
  // A recording launcher replaces the real one, so install records the file, its arguments and
  // contents instead of starting it; it is cleared at the end.
  set_installer_launcher(launcher);
  RecordingSink sink;

  auto r = desktop_update_check(kMainWindow, state);
  ASSERT_TRUE(r.ok) << r.value.dump();
  // The first check opens generation 1, which download and install must then name.
  EXPECT_EQ(r.value.dump(), R"({"generation":1,"version":"0.2.0","bytes":)" + std::to_string(installer.size()) + "}");
  r = desktop_update_download(kMainWindow, state, sink, 1);
  ASSERT_TRUE(r.ok) << r.value.dump();
  const auto events = sink.events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back().second.at("phase"), "verified");

  r = desktop_update_install(kMainWindow, state, 1);
  EXPECT_TRUE(r.ok) << r.value.dump();  // the recording launcher returns instead of ending the process
  ASSERT_EQ(launcher->opened.size(), 1u);
  EXPECT_EQ(launcher->opened[0].filename().wstring(), L"QOR STUDIO-0.2.0-installer.exe");
  EXPECT_EQ(launcher->arguments[0], "/P /R /UPDATE /ARGS");
  EXPECT_TRUE(launcher->contents == installer);
  // Open is recorded before exit, so the installer is started before the program is asked to end.
  EXPECT_EQ(launcher->calls, (std::vector<std::string>{"open", "exit"}));
  std::error_code ec;
  std::filesystem::remove_all(launcher->opened[0].parent_path(), ec);

  // After the hand-off the session stays locked until the program restarts.
  r = desktop_update_check(kMainWindow, state);
  // A check after the hand-off yields this error word instead of opening a new generation.
  EXPECT_EQ(r.value, json("update_installation_unknown"));
  set_installer_launcher(nullptr);
}
