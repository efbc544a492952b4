#pragma once
// The platform-independent half of the bounded download: the response
// judgement, the size accounting, the staleness and cancel tests and the
// verifier fed as bytes arrive. Each platform's transport drives a Transfer
// through run_transfer() and only moves bytes.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "qor/update/download.hpp"
#include "qor/update/minisign.hpp"

namespace qor::update::detail {

using Clock = std::chrono::steady_clock;

// Feeds the verifier from a second thread, behind the receiving one, so that
// the digest of a pre-hashed signature is ready soon after the last byte.
// Before the first byte it maps in the buffer's pages, which otherwise would
// be faulted in one by one on the receiving thread. The buffer's storage is
// reserved up front and never moves; the receiver publishes how far it is
// filled.
class BackgroundHasher {
 public:
  explicit BackgroundHasher(minisign::Verifier& verifier) : verifier_(verifier) {}
  ~BackgroundHasher() { stop(); }

  void start(const std::uint8_t* base, std::size_t capacity) {
    base_ = base;
    capacity_ = capacity;
    thread_ = std::thread([this] { run(); });
  }
  // Hands over what the receiver has filled, in steps: a wake-up per TLS
  // record would cost more than the hashing it hands over.
  void publish(std::uint64_t filled) {
    if (filled - published_ < kStep) return;
    published_ = filled;
    {
      std::lock_guard lock(mutex_);
      filled_ = filled;
    }
    wake_.notify_one();
  }
  // Hands over the rest and waits until all of it is hashed; the verifier may
  // then finish.
  void drain(std::uint64_t filled) {
    {
      std::lock_guard lock(mutex_);
      filled_ = filled;
      closing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      closing_ = abandon_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  static constexpr std::uint64_t kStep = 256 * 1024;

  bool abandoned() {
    std::lock_guard lock(mutex_);
    return abandon_;
  }

  void map_in();

  void run();

  minisign::Verifier& verifier_;
  const std::uint8_t* base_ = nullptr;
  std::size_t capacity_ = 0;
  std::uint64_t published_ = 0;  // the receiver's side only
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t filled_ = 0;
  bool closing_ = false;
  bool abandon_ = false;
};

struct Transfer {
  const DownloadRequest& request;
  BoundedBuffer buffer;
  minisign::Verifier verifier;
  BackgroundHasher hasher{verifier};  // hashes the chunks as they arrive
  DownloadFailure failure = DownloadFailure::none;
  std::string detail;

  // The header block being read (a new one starts at every status line).
  int status = 0;
  int content_length_headers = 0;
  std::optional<std::uint64_t> content_length;
  bool content_encoding = false;
  bool transfer_encoding = false;
  bool headers_accepted = false;

  explicit Transfer(const DownloadRequest& r)
      : request(r), buffer(r.declared_size), verifier(r.signature, r.public_key) {}

  void fail(DownloadFailure f, std::string why) {
    if (failure == DownloadFailure::none) {
      failure = f;
      detail = std::move(why);
    }
  }

  // Generation first, then the cancel value.
  bool interrupted() {
    if (request.shared_generation->load(std::memory_order_acquire) != request.generation) {
      fail(DownloadFailure::stale, "the update generation changed");
      return true;
    }
    if (request.cancel->cancelled()) {
      fail(DownloadFailure::cancelled, "cancelled");
      return true;
    }
    return false;
  }

  // One line of the response head, status line included (a new block
  // starts at every status line). false aborts before any body byte.
  bool header_line(std::string_view line);
  // One piece of the body; false aborts (the reason is recorded).
  bool body(const std::uint8_t* data, std::size_t size);

  // Judges a complete header block; false aborts before any body byte.
  bool accept_headers() {
    if (status != 200) {
      fail(DownloadFailure::transport, "status " + std::to_string(status));
      return false;
    }
    if (transfer_encoding || content_length_headers != 1 || !content_length) {
      fail(DownloadFailure::size_violation, "the response does not state one Content-Length");
      return false;
    }
    if (*content_length != request.declared_size) {
      fail(DownloadFailure::size_violation, "Content-Length " + std::to_string(*content_length) +
                                                " differs from the declared size " +
                                                std::to_string(request.declared_size));
      return false;
    }
    if (content_encoding) {
      fail(DownloadFailure::size_violation, "the response carries a Content-Encoding");
      return false;
    }
    headers_accepted = true;
    return true;
  }
};

// Sends the request for `address` (already judged by the URL rule) and feeds
// the answer into `t` until the body ends or something stops it; every
// failure is recorded in `t` (time-outs included). Provided by the
// platform's transport.
void run_transfer(const std::string& address, Transfer& t);

}  // namespace qor::update::detail
