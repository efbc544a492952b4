#pragma once
// The update session's state, held by the application for the process
// lifetime and shared by the four update commands.
//
// The update generation is atomic and read without the lock; everything
// else sits behind the session lock, which becomes unusable for good when a
// holder fails (throws) while holding it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "qor/update/cancel.hpp"
#include "qor/update/manifest.hpp"
#include "studio_updater/settings.hpp"

namespace studio_updater {

class State {
 public:
  State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Start-up only, before the first command.
  void configure(Settings settings);
  const Settings& settings() const { return settings_; }

  // The fields behind the session lock.
  struct Session {
    std::optional<qor::update::Release> pending_release;
    std::optional<std::vector<std::uint8_t>> verified_installer;
    std::shared_ptr<qor::update::CancelWatch> cancel;  // the sender side of the running download's cancel value
    bool downloading = false;
    bool installation_started = false;
  };

  // Holds the session lock; marks it poisoned when destroyed during a throw.
  class Guard {
   public:
    Session& operator*() const { return *session_; }
    Session* operator->() const { return session_; }
    explicit Guard(State& state);  // blocks until the lock is free
    Guard(Guard&&) = delete;
    ~Guard();

   private:
    State* state_;
    std::unique_lock<std::mutex> lock_;
    Session* session_;
    int exceptions_;
  };

  // nullopt when the lock is poisoned.
  // Take it with `auto session = state.lock(); if (!session) ...poisoned...`.
  std::unique_ptr<Guard> lock();
  bool poisoned() const;

  std::atomic<std::uint64_t>& generation() { return generation_; }

 private:
  std::atomic<std::uint64_t> generation_{0};
  mutable std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  Session session_;
  Settings settings_;
};

}  // namespace studio_updater
