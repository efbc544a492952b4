/*
 * Keeps the update session behind one mutex. A Guard marks the state poisoned when it is destroyed
 * while an exception unwinds, and from then on lock() hands out nothing.
 */
#include "studio_updater/state.hpp"

#include <exception>

namespace studio_updater {

State::State() : settings_(default_settings()) {}

void State::configure(Settings settings) { settings_ = std::move(settings); }

State::Guard::Guard(State& state)
    : state_(&state), lock_(state.mutex_), session_(&state.session_), exceptions_(std::uncaught_exceptions()) {}

State::Guard::~Guard() {
  // Comparing uncaught-exception counts tells a throw inside the held scope apart from a guard
  // destroyed during an unwind that began earlier.
  if (std::uncaught_exceptions() > exceptions_) state_->poisoned_.store(true, std::memory_order_release);
}

std::unique_ptr<State::Guard> State::lock() {
  if (poisoned()) return nullptr;
  auto guard = std::make_unique<Guard>(*this);
  if (poisoned()) return nullptr;  // a holder failed while this one waited
  return guard;
}

bool State::poisoned() const { return poisoned_.load(std::memory_order_acquire); }

}  // namespace studio_updater
