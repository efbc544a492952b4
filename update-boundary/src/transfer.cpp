/*
 * Implements the response-head parsing and body intake of a Transfer, and the thread body of its
 * background hasher. A transport passes each head line to header_line. A blank line ends a block
 * and hands it to accept_headers, which must pass before body takes any bytes. Each accepted piece
 * is appended to the bounded buffer, and the new filled total is published to the hasher. The
 * hasher's thread feeds the filled prefix into the verifier in steps, waking on publish, drain or
 * stop. A status line resets the block's state, so only the last block is judged.
 */
#include "transfer.hpp"

#include <algorithm>

#ifdef __linux__
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace qor::update::detail {

void BackgroundHasher::map_in() {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // Rounds the start up and the end down to page boundaries, so only pages lying wholly inside the
  // buffer are advised; with 4096-byte pages, base 0x1010 and capacity 0x3000 give at 0x2000 and
  // end 0x4000.
  auto at = (reinterpret_cast<std::uintptr_t>(base_) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(base_) + capacity_) & ~(page - 1);
  // Works in 2 MiB spans and checks abandoned() between them, so stop() waits for at most one span
  // rather than the whole buffer.
  constexpr std::uintptr_t kSpan = 2u << 20;
  while (at < end && !abandoned()) {
    const auto n = std::min(kSpan, end - at);
    // Older kernels refuse the advice; the pages are then faulted in as they fill.
    if (madvise(reinterpret_cast<void*>(at), n, MADV_POPULATE_WRITE) != 0) return;
    at += n;
  }
#endif
}

void BackgroundHasher::run() {
#ifdef __linux__
  // The digest is background work: the receiving thread (and the page the
  // user is looking at) go first. On Linux a thread's nice value is its own.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
#endif
  // Runs before the first wait, so the pages are being populated while the receiver is still
  // connecting.
  map_in();
  std::uint64_t hashed = 0;
  while (true) {
    std::uint64_t target = 0;
    {
      std::unique_lock lock(mutex_);
      // Wakes on a stop, on new bytes, or on drain; a drain that adds no bytes still ends the loop
      // through the check below.
      wake_.wait(lock, [&] { return abandon_ || filled_ > hashed || closing_; });
      if (abandon_) return;
      if (filled_ == hashed) return;  // closing and nothing left
      target = filled_;
    }
    // Hashes outside the lock, so the receiver can keep publishing while this runs.
    verifier_.update(base_ + hashed, static_cast<std::size_t>(target - hashed));
    hashed = target;
  }
}

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

bool Transfer::header_line(std::string_view line) {
  auto& t = *this;
  // A status line opens a new block, so fields left over from an interim block (such as 100
  // Continue) are cleared.
  if (line.substr(0, 5) == "HTTP/") {
    t.status = 0;
    t.content_length_headers = 0;
    t.content_length.reset();
    t.content_encoding = t.transfer_encoding = false;
    const auto sp = line.find(' ');
    // Needs three characters after the first space; for "HTTP/1.1 200 OK", sp is 8 and characters
    // 9 to 11 give 200. A shorter line leaves status 0, which accept_headers refuses.
    if (sp != std::string_view::npos && sp + 4 <= line.size()) {
      int code = 0;
      for (size_t i = sp + 1; i < sp + 4; ++i) {
        // A non-digit status code aborts at once rather than waiting for the block to end.
        if (line[i] < '0' || line[i] > '9') return false;
        code = code * 10 + (line[i] - '0');
      }
      t.status = code;
    }
    return true;
  }
  if (trim(line).empty()) {
    if (t.status >= 100 && t.status < 200) return true;  // an interim answer; the real one follows
    return t.accept_headers();
  }
  const auto colon = line.find(':');
  // Lines without a colon are ignored.
  if (colon == std::string_view::npos) return true;
  const std::string name = lower_ascii(trim(line.substr(0, colon)));
  const std::string_view value = trim(line.substr(colon + 1));
  if (name == "content-length") {
    // Counted even when the value is unusable, so a repeated header fails accept_headers whatever
    // its values.
    ++t.content_length_headers;
    std::uint64_t v = 0;
    // At most 19 digits keeps v below 10^19, under the uint64 maximum of about 1.8 * 10^19, so it
    // cannot overflow; an empty value or "+5" leaves content_length unset.
    bool ok = !value.empty() && value.size() <= 19;
    for (char c : value) {
      if (c < '0' || c > '9') ok = false;
      else v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (ok) t.content_length = v;
  } else if (name == "content-encoding") {
    t.content_encoding = true;
  } else if (name == "transfer-encoding") {
    t.transfer_encoding = true;
  }
  return true;
}

bool Transfer::body(const std::uint8_t* data, std::size_t n) {
  auto& t = *this;
  // Bytes before an accepted head, or after a stale or cancel test fails, are refused;
  // interrupted() records the reason.
  if (!t.headers_accepted || t.interrupted()) return false;
  if (!t.buffer.append(data, n)) {
    t.fail(DownloadFailure::size_violation, "more bytes than declared");
    return false;
  }
  // Passes the running total, not n; the hasher itself decides when a step is large enough to wake
  // its thread.
  t.hasher.publish(t.buffer.received());
  if (t.request.progress) t.request.progress(t.buffer.received(), t.request.declared_size);
  return true;
}

}  // namespace qor::update::detail
