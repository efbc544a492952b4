/*
 * Runs the four update commands against a loopback HTTPS server. The server serves a signed
 * installer, a copy whose first byte is spoiled, and manifests naming them. Each test gets a fresh
 * State configured with the server's endpoint, key and transport, plus a recording sink and
 * launcher, and TMPDIR set to its own folder. The tests follow the generations that checks hand
 * out, the error word each command returns, cancellation of running checks and downloads, and the
 * lock-down after a hand-over, a hand-over error or a poisoned lock.
 */
#include <chrono>
#include <future>
#include <thread>

#include "core/qa_context.hpp"
#include "fixture.hpp"

using namespace studio_updater;
using namespace studio_updater::testing;
using namespace qor::update::testing;
using namespace qor::commands;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

class Session : public ::testing::Test {
 protected:
  // Suite-wide resources are built once behind static pointers and freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    server_ = new HttpsServer;
    keys_ = new TempDir;
    key_ = new Key(make_key(keys_->path(), "release"));
    installer_ = new std::vector<std::uint8_t>(pseudo_random_bytes(256 * 1024 + 3, 11));
    (*installer_)[0] = 'M';
    (*installer_)[1] = 'Z';
    server_->put("app-update.nsis.exe", *installer_);
    // Changing the first byte from 'M' to 'Z' keeps a valid signature over these bytes, but
    // hand-over no longer recognises the installer kind.
    not_an_exe_ = new std::vector<std::uint8_t>(*installer_);
    (*not_an_exe_)[0] = 'Z';
    server_->put("odd-update.nsis.exe", *not_an_exe_);
    put_manifest("offer.json", "0.2.0", "ok", "app");
  }
  static void TearDownTestSuite() {
    delete not_an_exe_;
    delete installer_;
    delete key_;
    delete keys_;
    delete server_;
  }

  // A manifest offering `version` whose installer is served by `scenario`.
  static void put_manifest(const std::string& name, const std::string& version, const std::string& scenario,
                           const std::string& file, json bytes = nullptr) {
    // The file name "odd" selects the altered copy for signing and size, and any other name uses
    // the real installer. The scenario becomes part of the download path.
    const auto& data = file == "odd" ? *not_an_exe_ : *installer_;
    json m = {{"version", version},
              {"pub_date", "2026-12-01T10:00:00Z"},
              {"platforms",
               {{"windows-x86_64",
                 {{"url", HttpsServer::url("/downloads/windows/" + scenario + "/" + file + "-update.nsis.exe")},
                  {"signature", sign(*key_, data)}}}}}};
    // A given `bytes` value replaces the real size, so tests can send a string, a zero or an
    // oversized count.
    m["bytes"] = bytes.is_null() ? json(data.size()) : bytes;
    server_->put(name, m.dump());
  }

  void SetUp() override {
    qor::qa::testing::reset();
    use("offer.json");
    launcher_ = std::make_shared<RecordingLauncher>();
    set_installer_launcher(launcher_);
    setenv("TMPDIR", temp_.path().c_str(), 1);
  }
  void TearDown() override {
    set_installer_launcher(nullptr);
    unsetenv("TMPDIR");
    qor::qa::testing::reset();
  }

  // Reconfigures the state for one manifest with short time-outs. Its before_exit logs itself in
  // the launcher's call list, so the order before_exit, open, exit can be checked.
  void use(const std::string& manifest, const std::string& endpoint_path = "/m/") {
    Settings s = default_settings();
    s.endpoint = HttpsServer::url(endpoint_path + manifest);
    s.service_origin = std::string("https://") + kTestHost;
    s.pubkey = key_->public_base64;
    s.transport = server_->transport();
    s.check_timeout = 5000ms;
    s.download_timeouts = {2000ms, 20000ms, 20000ms};
    s.before_exit = [this] { launcher_->calls.push_back("before_exit"); };
    state_.configure(std::move(s));
  }

  CommandResult check() { return desktop_update_check(kMain, state_); }
  CommandResult download(std::uint64_t g) { return desktop_update_download(kMain, state_, sink_, g); }
  CommandResult install(std::uint64_t g) { return desktop_update_install(kMain, state_, g); }
  CommandResult cancel() { return desktop_update_cancel(kMain, state_); }

  // Checks and expects an offer; returns its generation.
  std::uint64_t offered() {
    auto r = check();
    EXPECT_TRUE(r.ok) << r.value.dump();
    // Returns 0 when the check failed or offered nothing, after the EXPECT above has recorded the
    // failure.
    return r.ok && r.value.is_object() ? r.value.at("generation").get<std::uint64_t>() : 0;
  }

  // Polls every 5 ms for up to ten seconds and then asserts, so a missing event fails the test
  // instead of hanging it.
  void wait_for_events(std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (sink_.size() < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    ASSERT_GE(sink_.size(), n);
  }

  static HttpsServer* server_;
  static TempDir* keys_;
  static Key* key_;
  static std::vector<std::uint8_t>* installer_;
  static std::vector<std::uint8_t>* not_an_exe_;

  TempDir temp_;
  State state_;
  RecordingSink sink_;
  std::shared_ptr<RecordingLauncher> launcher_;
};
HttpsServer* Session::server_ = nullptr;
TempDir* Session::keys_ = nullptr;
Key* Session::key_ = nullptr;
std::vector<std::uint8_t>* Session::installer_ = nullptr;
std::vector<std::uint8_t>* Session::not_an_exe_ = nullptr;

void expect_error(const CommandResult& r, std::string_view word) {
  EXPECT_FALSE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value, json(std::string(word)));
}

}  // namespace

TEST_F(Session, CheckDownloadInstallHandsTheInstallerOver) {
  auto r = check();
  ASSERT_TRUE(r.ok) << r.value.dump();
  // Members reach the page in this order.
  EXPECT_EQ(r.value.dump(), R"({"generation":1,"version":"0.2.0","bytes":)" + std::to_string(installer_->size()) + "}");

  ASSERT_TRUE(download(1).ok);
  const auto events = sink_.events();
  ASSERT_GE(events.size(), 2u);
  std::uint64_t last = 0;
  // Every event but the last is download progress with a strictly growing received count. The last
  // event reports the full size in phase verified.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].first, "studio-update-progress");
    EXPECT_EQ(events[i].second.at("phase"), "downloading");
    EXPECT_EQ(events[i].second.at("generation"), 1);
    EXPECT_EQ(events[i].second.at("total"), installer_->size());
    EXPECT_GT(events[i].second.at("received").get<std::uint64_t>(), last);
    last = events[i].second.at("received");
  }
  const auto size = std::to_string(installer_->size());
  EXPECT_EQ(events.back().second.dump(),
            R"({"generation":1,"received":)" + size + R"(,"total":)" + size + R"(,"phase":"verified"})");

  r = install(1);
  EXPECT_TRUE(r.ok) << r.value.dump();  // the test launcher returns instead of ending the process
  EXPECT_EQ(launcher_->calls, (std::vector<std::string>{"before_exit", "open", "exit"}));
  EXPECT_EQ(launcher_->exit_status, 0);
  ASSERT_EQ(launcher_->opened.size(), 1u);
  const auto file = launcher_->opened[0];
  EXPECT_EQ(file.filename(), "QOR STUDIO-0.2.0-installer.exe");
  // The installer lands in a new folder directly inside TMPDIR, whose name starts with product,
  // version and "-updater-".
  EXPECT_EQ(file.parent_path().parent_path(), temp_.path());
  EXPECT_EQ(file.parent_path().filename().string().rfind("QOR STUDIO-0.2.0-updater-", 0), 0u);
  EXPECT_EQ(launcher_->arguments[0], "/P /R /UPDATE /ARGS");
  EXPECT_EQ(launcher_->contents, std::string(installer_->begin(), installer_->end()));

  // Handed over: the session stays locked until the program restarts.
  expect_error(check(), "update_installation_unknown");
  expect_error(cancel(), "update_installation_unknown");
  expect_error(download(1), "update_busy_or_stale");
  expect_error(install(1), "update_busy_or_stale");
}

TEST_F(Session, GuardsComeFirst) {
  const Caller others[] = {{"Main", "qor://localhost/"}, {"second", "qor://localhost/"},
                           {"main", "https://evil.test/"}, {"main", std::nullopt}};
  for (const auto& caller : others) {
    expect_error(desktop_update_check(caller, state_), "update_unavailable");
    expect_error(desktop_update_download(caller, state_, sink_, 0), "update_unavailable");
    expect_error(desktop_update_install(caller, state_, 0), "update_unavailable");
    expect_error(desktop_update_cancel(caller, state_), "update_unavailable");
  }
  // With a QA profile directory set, a caller without an origin gets isolated_qa_update_disabled
  // instead. No check started, so the generation stays 0.
  qor::qa::testing::set_profile_directory(temp_.path());
  const Caller stranger{"other", std::nullopt};
  expect_error(desktop_update_check(stranger, state_), "isolated_qa_update_disabled");
  expect_error(desktop_update_download(stranger, state_, sink_, 0), "isolated_qa_update_disabled");
  expect_error(desktop_update_install(stranger, state_, 0), "isolated_qa_update_disabled");
  expect_error(desktop_update_cancel(stranger, state_), "isolated_qa_update_disabled");
  EXPECT_EQ(state_.generation().load(), 0u);
}

TEST_F(Session, ANewerCheckOvertakesTheRunningOne) {
  use("offer.json", "/m/slow/");
  // The loop waits until the slow first check has taken generation 1. The second check then takes
  // 2 and cancels the first.
  auto first = std::async(std::launch::async, [this] { return check(); });
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (state_.generation().load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);  // the first check now waits for the slow endpoint
  auto second = check();
  expect_error(first.get(), "update_canceled");
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.value.at("generation"), 2);

  // The older generation can neither download nor install.
  expect_error(download(1), "update_busy_or_stale");
  expect_error(install(1), "update_busy_or_stale");
  EXPECT_TRUE(download(2).ok);
}

TEST_F(Session, CancelStopsARunningDownloadAtOnce) {
  // The stall scenario keeps the download running after its first progress event, so cancel has to
  // break a transfer in progress.
  put_manifest("stall.json", "0.2.0", "stall", "app");
  use("stall.json");
  const auto g = offered();
  auto running = std::async(std::launch::async, [&] { return download(g); });
  wait_for_events(1);
  expect_error(download(g), "update_busy_or_stale");  // one download at a time
  expect_error(install(g), "update_busy_or_stale");
  std::this_thread::sleep_for(200ms);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(cancel().ok);
  ASSERT_EQ(running.wait_for(2s), std::future_status::ready);
  // Cancel must end the download within a second, and it leaves no verified installer behind.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  expect_error(running.get(), "update_canceled");
  expect_error(install(g), "update_busy_or_stale");
  for (const auto& [name, payload] : sink_.events()) EXPECT_EQ(payload.at("phase"), "downloading");
}

TEST_F(Session, InstallNeedsAVerifiedInstaller) {
  auto g = offered();
  // Installing before any download fails and drops the offered release, so downloading the same
  // generation then finds nothing.
  expect_error(install(g), "update_not_verified");
  expect_error(download(g), "update_not_available");  // the release went with it

  // Bytes altered after the download fail the second verification.
  g = offered();
  ASSERT_TRUE(download(g).ok);
  {
    auto session = state_.lock();
    ASSERT_TRUE(session);
    (*session)->verified_installer->at(1000) ^= 1;
  }
  // The second verification catches the flipped byte and also drops the release, so the next
  // install reports update_not_available and the launcher stays untouched.
  expect_error(install(g), "update_not_verified");
  expect_error(install(g), "update_not_available");
  EXPECT_TRUE(launcher_->calls.empty());
}

TEST_F(Session, AHandOffErrorLocksTheSession) {
  put_manifest("odd.json", "0.2.0", "ok", "odd");
  use("odd.json");
  const auto g = offered();
  ASSERT_TRUE(download(g).ok);
  // The odd installer downloads and verifies but has no recognised kind, so hand-over fails before
  // the launcher is used. The session then stays locked.
  expect_error(install(g), "update_installation_unknown");
  EXPECT_TRUE(launcher_->calls.empty());
  expect_error(check(), "update_installation_unknown");
  expect_error(cancel(), "update_installation_unknown");
}

TEST_F(Session, NothingNewerAfterAnOfferForgetsIt) {
  const auto g = offered();
  ASSERT_TRUE(download(g).ok);
  // Offering a version that is not newer gives a null result. The forgotten offer leaves nothing
  // to download or install for the next generation, g + 1.
  put_manifest("same.json", "0.1.32", "ok", "app");
  use("same.json");
  auto r = check();
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  expect_error(download(g + 1), "update_not_available");
  expect_error(install(g + 1), "update_not_available");
}

TEST_F(Session, AFailedDownloadKeepsTheOffer) {
  put_manifest("partial.json", "0.2.0", "s206", "app");
  use("partial.json");
  const auto g = offered();
  // A failed download clears the busy flag and keeps the release, but install still lacks a
  // verified installer.
  expect_error(download(g), "update_download_or_verification_failed");
  expect_error(download(g), "update_download_or_verification_failed");  // not busy: it may be tried again
  expect_error(install(g), "update_not_verified");
}

TEST_F(Session, CheckErrorWords) {
  put_manifest("foreign.json", "0.2.0", "ok", "app");
  {
    // An installer address on another host.
    json m = json::parse(R"({"version":"0.2.0","bytes":10,"url":"https://elsewhere.test/downloads/windows/a-update.nsis.exe","signature":"x"})");
    // Replaces the manifest just put with one whose installer address names another host.
    server_->put("foreign.json", m.dump());
  }
  // A string count, a zero and an oversized count each fail the check, as does a manifest that is
  // not served.
  put_manifest("nobytes.json", "0.2.0", "ok", "app", "10");
  put_manifest("zero.json", "0.2.0", "ok", "app", 0);
  put_manifest("huge.json", "0.2.0", "ok", "app", 134217729);
  const struct {
    const char* manifest;
    const char* word;
  } cases[] = {
      {"foreign.json", "update_origin"},   {"nobytes.json", "update_metadata"}, {"zero.json", "update_size"},
      {"huge.json", "update_size"},        {"missing.json", "update_check_failed"},
  };
  for (const auto& c : cases) {
    use(c.manifest);
    expect_error(check(), c.word);
  }

  use("offer.json");
  Settings insecure = state_.settings();
  // An http endpoint is refused as a configuration error while allow_insecure_transport stays
  // false.
  insecure.endpoint = "http://updates.qor.test/m/offer.json";
  state_.configure(insecure);
  expect_error(check(), "update_configuration");
  Settings keyless = state_.settings();
  keyless.endpoint = HttpsServer::url("/m/offer.json");
  // An empty pinned key is also a configuration error, even with a valid endpoint.
  keyless.pubkey.clear();
  state_.configure(keyless);
  expect_error(check(), "update_configuration");
}

TEST_F(Session, AFailureWhileHoldingTheLockPoisonsIt) {
  const auto g = offered();
  // The sink throws during the download, so the session lock is poisoned and every later command
  // answers update_unavailable.
  sink_.throw_on_verified = true;
  expect_error(download(g), "update_unavailable");
  EXPECT_TRUE(state_.poisoned());
  expect_error(check(), "update_unavailable");
  expect_error(cancel(), "update_unavailable");
  expect_error(download(g), "update_unavailable");
  expect_error(install(g), "update_unavailable");
}
