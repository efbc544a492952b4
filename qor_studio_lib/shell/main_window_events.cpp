#include "shell/main_window_events.hpp"

#include "shell/bridge.hpp"

namespace qor::shell {

void MainWindowEvents::emit(std::string_view event, const qor::commands::Json& payload) {
  if (!shell_) return;
  shell_->post([this, script = event_delivery_script(event, payload)] {
    if (!window_ || !config_) return;
    const qor::commands::Caller caller{window_->label(), window_->current_url(), shell_->app_origin_kind()};
    if (qor::config::platform_access_allowed(*config_, caller)) window_->run_script(script);
  });
}

}  // namespace qor::shell
