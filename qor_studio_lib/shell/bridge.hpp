#pragma once
// The desktop bridge injected into pages, and the shell's side of its
// messages: commands, the app-version query and event subscriptions.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "config/app_config.hpp"

namespace qor::shell {

struct BridgeScript {
  std::string text;         // the script injected at document start
  std::string hash_source;  // "'sha256-<base64>'" of `text`
};

// The bridge for this build: `service_origin` is given only in local-service
// builds and appears in the page as `serviceOrigin`.
BridgeScript bridge_script(std::optional<std::string_view> service_origin);

// "'sha256-<base64>'" of `text`.
std::string sha256_hash_source(std::string_view text);

// Script that hands one event to the page's listeners.
std::string event_delivery_script(std::string_view event, const qor::commands::Json& payload);

// Routes the messages of the command channel.
class MessageRouter {
 public:
  MessageRouter(const qor::config::AppConfig& config, qor::commands::Dispatcher& dispatcher);

  // Main thread. `reply` receives the bridge's reply text exactly once.
  void on_message(const qor::commands::Caller& caller, const std::string& text,
                  std::function<void(std::string)> reply);

 private:
  const qor::config::AppConfig& config_;
  qor::commands::Dispatcher& dispatcher_;
};

}  // namespace qor::shell
