#pragma once
// The command table: names, argument decoding and where each command runs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "commands/command_contract.hpp"

namespace studio_updater {
class State;
}

namespace qor::commands {

enum class CommandId {
  desktop_qor_open,
  desktop_studio_open,
  desktop_signup_open,
  desktop_factory_cabinet_open,
  desktop_release_open,
  remembered_session_read,
  remembered_session_write,
  remembered_session_clear,
  desktop_update_check,
  desktop_update_download,
  desktop_update_install,
  desktop_update_cancel,
};

enum class Runs { main_thread, worker_pool };

struct CommandSpec {
  std::string_view name;
  CommandId id;
  Runs runs;
};

// The row for `name`, or nullptr for a name that is not in the table.
const CommandSpec* find_command(std::string_view name);

// A call whose arguments were read from the JSON object. Only the members of
// the command's own row are set; "window" and "state" never come from JSON.
struct DecodedCall {
  const CommandSpec* spec = nullptr;
  std::string text;               // "code", "installerUrl" or "material"
  std::uint32_t organization = 0; // "organization"
  std::uint64_t generation = 0;   // "generation"
};

// The IPC layer's own rejection: a message naming the command and the key.
struct DecodeError {
  std::string message;
};

// Decodes `args` (a JSON object; unknown members ignored) for `command`.
std::variant<DecodedCall, DecodeError> decode_call(std::string_view command, const nlohmann::json& args);

// What the shell supplies to the behaviours besides the JSON arguments.
struct ShellServices {
  studio_updater::State& update_state;
  EventSink& events;
};

// Runs a decoded call's behaviour for `caller`.
// Runs a decoded call. A remembered-session material is wiped from `call`
// once the command has used it.
CommandResult execute(DecodedCall& call, const Caller& caller, ShellServices& services);

}  // namespace qor::commands
