/*
 * One mutex guards the flag and the waker map, so each waker runs once: in subscribe() if already
 * cancelled, otherwise in cancel().
 */
#include "qor/update/cancel.hpp"

namespace qor::update {

void CancelWatch::cancel() {
  std::lock_guard lock(mutex_);
  // exchange() returns the previous value, so a repeated cancel() runs no waker again.
  if (value_.exchange(true, std::memory_order_acq_rel)) return;
  for (auto& [id, waker] : wakers_) waker();
}

std::uint64_t CancelWatch::subscribe(std::function<void()> waker) {
  std::lock_guard lock(mutex_);
  if (value_.load(std::memory_order_acquire)) waker();
  const auto id = next_id_++;
  wakers_.emplace(id, std::move(waker));
  return id;
}

void CancelWatch::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  wakers_.erase(id);
}

}  // namespace qor::update
