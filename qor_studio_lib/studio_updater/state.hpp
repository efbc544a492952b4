#pragma once
// The update session's state, held by the application for the process lifetime.

namespace studio_updater {

class State {
 public:
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

}  // namespace studio_updater
