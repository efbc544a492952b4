// The QA session slot: the remembered-session material of an isolated QA
// run, kept only in memory. A failure while the lock is held (an exception
// escaping an operation) leaves the slot unusable for the rest of the run.
#include <mutex>
#include <type_traits>

#include "session_store/secure_memory.hpp"
#include "session_store/session_store.hpp"

namespace qor::session_store {
namespace {

struct Slot {
  std::mutex mutex;
  std::optional<std::string> material;
  bool unusable = false;
  std::function<void()> fault;  // tests only
};

Slot& slot() {
  static Slot s;
  return s;
}

void drop(std::optional<std::string>& material) {
  if (material) secure_zero(*material);
  material.reset();
}

template <typename T>
T refused() {
  if constexpr (std::is_same_v<T, ReadOutcome>) {
    return ReadOutcome{kQaSession, std::nullopt};
  } else {
    return kQaSession;
  }
}

// Runs `op` under the lock; an escaping failure poisons the slot.
template <typename Op>
auto locked(Op op) -> decltype(op(slot())) {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  if (s.unusable) return refused<decltype(op(s))>();
  try {
    if (s.fault) s.fault();
    return op(s);
  } catch (...) {
    s.unusable = true;
    return refused<decltype(op(s))>();
  }
}

}  // namespace

ReadOutcome read_qa_slot() {
  return locked([](Slot& s) { return ReadOutcome{{}, s.material}; });
}

std::string_view write_qa_slot(std::string_view material) {
  if (material.empty() || material.size() > kMaxMaterialBytes) return kQaSession;
  return locked([material](Slot& s) {
    std::string copy(material);
    drop(s.material);
    s.material = std::move(copy);
    return std::string_view{};
  });
}

std::string_view clear_qa_slot() {
  return locked([](Slot& s) {
    drop(s.material);
    return std::string_view{};
  });
}

namespace testing {
void set_qa_slot_fault(std::function<void()> fault) {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  s.fault = std::move(fault);
}
void reset_qa_slot() {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  drop(s.material);
  s.unusable = false;
  s.fault = nullptr;
}
}  // namespace testing

}  // namespace qor::session_store
