#pragma once
// Events from the shell to the main window's page (the update progress).
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_contract.hpp"
#include "config/app_config.hpp"
#include "shell/window_shell.hpp"

namespace qor::shell {

// Thread-safe: emit() queues the delivery on the main thread, where it is
// handed to the page only while the main window shows the app origin.
class MainWindowEvents final : public qor::commands::EventSink {
 public:
  void attach(WindowShell* shell, const qor::config::AppConfig* config) {
    shell_ = shell;
    config_ = config;
  }
  void set_window(Window* window) { window_ = window; }

  void emit(std::string_view event, const qor::commands::Json& payload) override;

 private:
  WindowShell* shell_ = nullptr;
  const qor::config::AppConfig* config_ = nullptr;
  Window* window_ = nullptr;
};

}  // namespace qor::shell
