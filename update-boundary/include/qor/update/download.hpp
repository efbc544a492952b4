#pragma once
// The bounded installer download: exactly the declared number of bytes from
// an address that passes the download URL rule, status 200 only, no
// redirects, no content encoding, cancellable at any moment, verified with
// the pinned key before it is handed back.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qor/update/cancel.hpp"
#include "qor/update/transport.hpp"

namespace qor::update {

enum class DownloadFailure {
  none,
  url_refused,
  stale,
  cancelled,
  size_violation,
  transport,
  timeout,
  signature,
};
std::string_view to_string(DownloadFailure failure);

struct DownloadRequest {
  std::string url;
  std::string service_host;  // host of the service origin for the URL rule
  std::string signature;     // Base64 minisign signature text
  std::string public_key;    // Base64 minisign public-key text (the pinned key)
  std::uint64_t declared_size = 0;
  std::uint64_t generation = 0;
  const std::atomic<std::uint64_t>* shared_generation = nullptr;  // required
  std::shared_ptr<CancelWatch> cancel;                            // required
  // Called after every chunk with the running count (never above the
  // declared size) and the declared size. Must not throw.
  std::function<void(std::uint64_t received, std::uint64_t total)> progress;
  Transport transport;
  DownloadTimeouts timeouts;
};

struct DownloadResult {
  DownloadFailure failure = DownloadFailure::none;
  std::string detail;               // diagnostic text, never shown to the user
  std::vector<std::uint8_t> bytes;  // the verified installer on success
  bool ok() const { return failure == DownloadFailure::none; }
};

DownloadResult bounded_download(const DownloadRequest& request);

// The per-chunk size accounting of the download: refuses a chunk that would
// pass the declared size or the 128 MiB bound, and counts without overflow.
class BoundedBuffer {
 public:
  explicit BoundedBuffer(std::uint64_t declared) : declared_(declared) {}
  // Reserves the declared size (bounded by kMaxInstallerBytes).
  void reserve();
  std::size_t capacity() const { return bytes_.capacity(); }
  // false: size violation, nothing appended.
  bool append(const std::uint8_t* data, std::size_t size);
  std::uint64_t received() const { return bytes_.size(); }
  // The start of the reserved storage; it does not move while appending.
  const std::uint8_t* data() const { return bytes_.data(); }
  bool complete() const { return bytes_.size() == declared_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::uint64_t declared_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace qor::update
