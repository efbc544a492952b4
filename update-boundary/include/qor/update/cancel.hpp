#pragma once
// A one-way cancel flag that a running download both polls and waits on.
//
// The session holds it as the sender (cancel() writes true); the download
// reads cancelled() at every step and registers a waker that interrupts its
// network wait, so a download blocked on a silent server ends at once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace qor::update {

class CancelWatch {
 public:
  bool cancelled() const noexcept { return value_.load(std::memory_order_acquire); }

  // Sets the flag and runs every registered waker (once).
  void cancel();

  // Registers a waker; it runs at once when the flag is already set. The
  // returned id removes it again. Wakers must be cheap and thread-safe.
  std::uint64_t subscribe(std::function<void()> waker);
  void unsubscribe(std::uint64_t id);

 private:
  std::atomic<bool> value_{false};
  std::mutex mutex_;
  std::map<std::uint64_t, std::function<void()>> wakers_;
  std::uint64_t next_id_ = 1;
};

}  // namespace qor::update
