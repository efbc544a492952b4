/*
 * Tests bounded_download against the shared local HTTPS test server, with the scenario chosen by
 * the path segment just before the file name. One installer of a little over 3 MiB is generated
 * from a fixed seed, given the bytes 'M' and 'Z' at its start, and signed once with a freshly made
 * key. request() builds a DownloadRequest that succeeds when left unchanged, and each test alters
 * one field of it. Progress callbacks record (received, total) pairs under mutex_, which lets the
 * tests tell whether any body byte was reported.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "qor/update/download.hpp"
#include "qor/update/manifest.hpp"
#include "test_support.hpp"

using namespace qor::update;
using namespace qor::update::testing;
using namespace std::chrono_literals;

namespace {

class Download : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new HttpsServer;
    keys_ = new TempDir;
    key_ = new Key(make_key(keys_->path(), "release"));
    other_key_ = new Key(make_key(keys_->path(), "other"));
    // 3 * 1024 * 1024 + 17 = 3145745 bytes from seed 7.
    installer_ = new std::vector<std::uint8_t>(pseudo_random_bytes(3 * 1024 * 1024 + 17, 7));
    (*installer_)[0] = 'M';
    (*installer_)[1] = 'Z';
    server_->put("app-update.nsis.exe", *installer_);
    // The signature is made after the 'M' and 'Z' overwrite, so it covers exactly the bytes that
    // were put on the server.
    signature_ = new std::string(sign(*key_, *installer_));
  }
  static void TearDownTestSuite() {
    delete signature_;
    delete installer_;
    delete other_key_;
    delete key_;
    delete keys_;
    delete server_;
  }

  DownloadRequest request(const std::string& scenario) {
    DownloadRequest r;
    r.url = HttpsServer::url("/downloads/windows/" + scenario + "/app-update.nsis.exe");
    r.service_host = kTestHost;
    r.signature = *signature_;
    r.public_key = key_->public_base64;
    r.declared_size = installer_->size();
    // Matches the initial 5 of generation_; ChecksBeforeAnyTraffic lowers it to 4, and the cancel
    // test raises generation_ to 6, so both cases give stale.
    r.generation = 5;
    r.shared_generation = &generation_;
    r.cancel = std::make_shared<CancelWatch>();
    // CancelWakesADownloadWaitingForAChunk runs bounded_download through std::async while the test
    // thread reads events_ via event_count(), so every access takes mutex_.
    r.progress = [this](std::uint64_t received, std::uint64_t total) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(received, total);
    };
    r.transport = server_->transport();
    // TimeOuts lowers either the second or the third of these values to 600ms so that each limit
    // fires on its own.
    r.timeouts = {2000ms, 20000ms, 20000ms};
    return r;
  }

  std::size_t event_count() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

  static HttpsServer* server_;
  static TempDir* keys_;
  static Key* key_;
  static Key* other_key_;
  static std::vector<std::uint8_t>* installer_;
  static std::string* signature_;

  // Atomic because the cancel test increments it while the download runs on another thread.
  std::atomic<std::uint64_t> generation_{5};
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> events_;
};
HttpsServer* Download::server_ = nullptr;
TempDir* Download::keys_ = nullptr;
Key* Download::key_ = nullptr;
Key* Download::other_key_ = nullptr;
std::vector<std::uint8_t>* Download::installer_ = nullptr;
std::string* Download::signature_ = nullptr;

}  // namespace

TEST_F(Download, FetchesVerifiesAndReportsProgress) {
  // The "extra" scenario must give the same bytes as "ok".
  for (const char* scenario : {"ok", "extra"}) {  // bytes after the stated length are never taken
    events_.clear();
    auto result = bounded_download(request(scenario));
    ASSERT_TRUE(result.ok()) << scenario << ": " << to_string(result.failure) << " " << result.detail;
    EXPECT_EQ(result.bytes, *installer_);
    ASSERT_FALSE(events_.empty());
    std::uint64_t last = 0;
    for (const auto& [received, total] : events_) {
      // Received counts must rise strictly, each total must equal the installer size, and the last
      // count must reach it.
      EXPECT_GT(received, last);
      EXPECT_EQ(total, installer_->size());
      last = received;
    }
    EXPECT_EQ(last, installer_->size());
  }
}

TEST_F(Download, RefusesAnswersThatAreNotExactlyTheDeclaredFile) {
  const struct {
    const char* scenario;
    DownloadFailure failure;
    // Only "short" may report progress; for the other scenarios even a single progress event fails
    // the test.
    bool body_read;  // whether any body byte may have been taken
  } cases[] = {
      {"s206", DownloadFailure::transport, false},
      {"s204", DownloadFailure::transport, false},
      {"s301", DownloadFailure::transport, false},
      {"chunked", DownloadFailure::size_violation, false},
      {"lenplus1", DownloadFailure::size_violation, false},
      {"lenminus1", DownloadFailure::size_violation, false},
      {"gzip", DownloadFailure::size_violation, false},
      {"short", DownloadFailure::size_violation, true},
  };
  for (const auto& c : cases) {
    events_.clear();
    auto result = bounded_download(request(c.scenario));
    EXPECT_EQ(result.failure, c.failure) << c.scenario << ": " << result.detail;
    // Whatever the failure is, no partial bytes are returned.
    EXPECT_TRUE(result.bytes.empty());
    if (!c.body_read) {
      EXPECT_TRUE(events_.empty()) << c.scenario;
    }
  }
}

TEST_F(Download, RefusesASignatureOfAnotherKeyOrOtherData) {
  auto by_other_key = request("ok");
  by_other_key.signature = sign(*other_key_, *installer_);
  EXPECT_EQ(bounded_download(by_other_key).failure, DownloadFailure::signature);

  auto other_data = *installer_;
  other_data.back() ^= 0x55;
  auto wrong_data = request("ok");
  wrong_data.signature = sign(*key_, other_data);
  EXPECT_EQ(bounded_download(wrong_data).failure, DownloadFailure::signature);

  auto legacy = request("ok");
  legacy.signature = sign(*key_, *installer_, /*legacy=*/true);
  // A signature made in the legacy form with the right key is still accepted.
  EXPECT_TRUE(bounded_download(legacy).ok());
}

TEST_F(Download, ChecksBeforeAnyTraffic) {
  auto bad_url = request("ok");
  // Same port and path, but a host other than kTestHost while service_host stays kTestHost; the
  // request is refused as url_refused.
  bad_url.url = "https://updates.qor.test:" + std::to_string(server_->port()) + "/downloads/windows/ok/app-update.nsis.exe";
  EXPECT_EQ(bounded_download(bad_url).failure, DownloadFailure::url_refused);

  auto stale = request("ok");
  stale.generation = 4;
  EXPECT_EQ(bounded_download(stale).failure, DownloadFailure::stale);

  auto cancelled = request("ok");
  cancelled.cancel->cancel();
  EXPECT_EQ(bounded_download(cancelled).failure, DownloadFailure::cancelled);

  // Both zero and one byte over kMaxInstallerBytes are refused as size_violation.
  for (std::uint64_t size : {std::uint64_t{0}, kMaxInstallerBytes + 1}) {
    auto r = request("ok");
    r.declared_size = size;
    EXPECT_EQ(bounded_download(r).failure, DownloadFailure::size_violation);
  }
  // None of the refused requests in this test reported any progress.
  EXPECT_TRUE(events_.empty());
}

TEST_F(Download, CancelWakesADownloadWaitingForAChunk) {
  for (bool raise_generation : {false, true}) {
    events_.clear();
    auto r = request("stall");
    auto cancel = r.cancel;
    auto running = std::async(std::launch::async, [&] { return bounded_download(r); });
    const auto wait_until = std::chrono::steady_clock::now() + 10s;
    while (event_count() == 0 && std::chrono::steady_clock::now() < wait_until) std::this_thread::sleep_for(5ms);
    ASSERT_GT(event_count(), 0u) << "the server sent no body";
    std::this_thread::sleep_for(300ms);  // the download now waits for a chunk that never comes
    const auto start = std::chrono::steady_clock::now();
    // When the generation is raised before the cancel, the expected failure is stale rather than
    // cancelled.
    if (raise_generation) ++generation_;
    cancel->cancel();
    // The download must return within 2s of the cancel, and the check below narrows that to under
    // 1s.
    ASSERT_EQ(running.wait_for(2s), std::future_status::ready);
    const auto result = running.get();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(result.failure, raise_generation ? DownloadFailure::stale : DownloadFailure::cancelled);
    EXPECT_TRUE(result.bytes.empty());
    // Restores the value so that the next loop pass starts from the generation the request
    // carries.
    generation_ = 5;
  }
}

TEST_F(Download, TimeOuts) {
  auto request_limit = request("stall");
  request_limit.timeouts = {2000ms, 600ms, 20000ms};
  auto overall_limit = request("stallhead");
  overall_limit.timeouts = {2000ms, 20000ms, 600ms};
  // Each request must end as timeout, and within 3s, far below its other limits of 2000ms and
  // 20000ms.
  for (auto* r : {&request_limit, &overall_limit}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(bounded_download(*r).failure, DownloadFailure::timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  }
}

TEST(BoundedBuffer, NeverHoldsMoreThanDeclared) {
  BoundedBuffer buffer(10);
  buffer.reserve();
  const std::uint8_t bytes[16] = {};
  EXPECT_TRUE(buffer.append(bytes, 6));
  // 6 + 5 = 11 > 10, so the append is refused whole and received() stays at 6.
  EXPECT_FALSE(buffer.append(bytes, 5));  // 11 > 10: refused whole
  EXPECT_EQ(buffer.received(), 6u);
  // A SIZE_MAX length is refused, and the 4-byte append after it still fits, which shows the count
  // did not wrap.
  EXPECT_FALSE(buffer.append(bytes, SIZE_MAX));
  EXPECT_TRUE(buffer.append(bytes, 4));
  EXPECT_TRUE(buffer.complete());
  EXPECT_FALSE(buffer.append(bytes, 1));

  // Declared as kMaxInstallerBytes + 10, but it takes only kMaxInstallerBytes, and the byte after
  // that is refused.
  BoundedBuffer over_limit(kMaxInstallerBytes + 10);  // the 128 MiB bound holds whatever was declared
  std::vector<std::uint8_t> big(kMaxInstallerBytes);
  EXPECT_TRUE(over_limit.append(big.data(), big.size()));
  EXPECT_FALSE(over_limit.append(bytes, 1));
}
