/*
 * Runs one installer download under fixed bounds. bounded_download refuses before any traffic
 * unless the URL passes the address rule, the generation is current, a cancel watch exists and is
 * not set, and the declared size is in range. It then lets run_transfer fill a Transfer, whose
 * BoundedBuffer rejects growth past the declared size or kMaxInstallerBytes. A result is returned
 * only with accepted headers, a complete buffer, a verified signature and an unchanged generation.
 */
#include "qor/update/download.hpp"

#include <algorithm>

#include "qor/update/manifest.hpp"
#include "qor/update/url_rule.hpp"
#include "transfer.hpp"

namespace qor::update {

std::string_view to_string(DownloadFailure failure) {
  switch (failure) {
    case DownloadFailure::none: return "none";
    case DownloadFailure::url_refused: return "url_refused";
    case DownloadFailure::stale: return "stale";
    case DownloadFailure::cancelled: return "cancelled";
    case DownloadFailure::size_violation: return "size_violation";
    case DownloadFailure::transport: return "transport";
    case DownloadFailure::timeout: return "timeout";
    case DownloadFailure::signature: return "signature";
  }
  return "unknown";
}

void BoundedBuffer::reserve() {
  bytes_.reserve(static_cast<std::size_t>(std::min(declared_, kMaxInstallerBytes)));
}

bool BoundedBuffer::append(const std::uint8_t* data, std::size_t size) {
  const std::uint64_t have = bytes_.size();
  // Rules out wraparound of have + size before comparing against the limits.
  if (size > UINT64_MAX - have) return false;
  const std::uint64_t next = have + size;
  // Example: with declared 1000, have 990 and size 20, next is 1010, which exceeds the declared
  // size. The append is refused and the buffer is left unchanged.
  if (next > kMaxInstallerBytes || next > declared_) return false;
  bytes_.insert(bytes_.end(), data, data + size);
  return true;
}

namespace {

DownloadResult failed(DownloadFailure f, std::string detail) {
  DownloadResult r;
  r.failure = f;
  r.detail = std::move(detail);
  return r;
}

}  // namespace

DownloadResult bounded_download(const DownloadRequest& request) {
  // Steps before any network traffic.
  const auto address = allowed_download_address(request.url, request.service_host);
  if (!address) return failed(DownloadFailure::url_refused, "the download URL is refused");
  if (!request.shared_generation || request.shared_generation->load() != request.generation) {
    return failed(DownloadFailure::stale, "the update generation changed");
  }
  if (!request.cancel || request.cancel->cancelled()) return failed(DownloadFailure::cancelled, "cancelled");
  if (request.declared_size == 0 || request.declared_size > kMaxInstallerBytes) {
    return failed(DownloadFailure::size_violation, "the declared size is out of range");
  }

  detail::Transfer t(request);
  detail::run_transfer(*address, t);
  if (t.failure != DownloadFailure::none) return failed(t.failure, t.detail);
  if (!t.headers_accepted) return failed(DownloadFailure::transport, "no response");
  if (!t.buffer.complete()) return failed(DownloadFailure::size_violation, "fewer bytes than declared");

  t.hasher.drain(t.buffer.received());
  DownloadResult out;
  out.bytes = t.buffer.take();
  if (t.verifier.finish(out.bytes) != minisign::Outcome::verified) {
    return failed(DownloadFailure::signature, "the signature was not verified");
  }
  // The generation is checked again after the possibly long transfer. If it changed meanwhile, the
  // finished bytes are discarded as stale.
  if (request.shared_generation->load(std::memory_order_acquire) != request.generation) {
    return failed(DownloadFailure::stale, "the update generation changed");
  }
  return out;
}

}  // namespace qor::update
