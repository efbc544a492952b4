/*
 * Provides test doubles for the update session. A sink stores every emitted event under a mutex,
 * so tests can read it while a download on another thread emits. A launcher records each call in
 * order, the opened file's bytes and the exit status, instead of starting or ending anything.
 */
#pragma once
// A recording event sink and a recording installer launcher for the update
// session's tests.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_contract.hpp"
#include "studio_updater/handoff.hpp"

namespace studio_updater::testing {

class RecordingSink final : public qor::commands::EventSink {
 public:
  void emit(std::string_view event, const qor::commands::Json& payload) override {
    // With throw_on_verified set, the verified event throws before it is stored, which lets a test
    // make the download fail at that point.
    if (throw_on_verified && payload.value("phase", "") == "verified") throw std::runtime_error("delivery failed");
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, qor::commands::Json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }
  std::atomic<bool> throw_on_verified{false};

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, qor::commands::Json>> events_;
};

class RecordingLauncher final : public InstallerLauncher {
 public:
  void open(const std::filesystem::path& file, const std::string& arguments) override {
    opened.push_back(file);
    this->arguments.push_back(arguments);
    std::ifstream in(file, std::ios::binary);
    // The file is read at open time, so tests can compare it with the served installer.
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    calls.push_back("open");
  }
  void exit_process(int status) override {
    exit_status = status;
    calls.push_back("exit");
  }
  std::vector<std::filesystem::path> opened;
  std::vector<std::string> arguments;
  std::string contents;
  std::vector<std::string> calls;
  int exit_status = -1;
};

}  // namespace studio_updater::testing
