/*
 * emit copies the event name and payload into a task posted to the shell. On the main thread, that
 * task rebuilds the caller from the window's current label and URL and delivers the event only if
 * platform access is allowed. Nothing is sent before attach and set_window.
 */
#include "shell/main_window_events.hpp"

#include <string>

#include "shell/bridge.hpp"

namespace qor::shell {

void MainWindowEvents::emit(std::string_view event, const qor::commands::Json& payload) {
  if (!shell_) return;
  shell_->post([this, name = std::string(event), payload] {
    if (!window_ || !config_) return;
    const qor::commands::Caller caller{window_->label(), window_->current_url(), shell_->app_origin_kind()};
    if (qor::config::platform_access_allowed(*config_, caller)) window_->deliver_event(name, payload);
  });
}

void Window::deliver_event(std::string_view event, const nlohmann::json& payload) {
  run_script(event_delivery_script(event, payload));
}

}  // namespace qor::shell
