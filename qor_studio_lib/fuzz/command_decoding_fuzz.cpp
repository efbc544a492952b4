// Command argument decoding against arbitrary input: the first line is the
// command name, the rest the JSON arguments as the page sent them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"
#include "qor/json_input.hpp"

namespace {

constexpr std::string_view kNames[] = {
    "desktop_qor_open",         "desktop_studio_open",      "desktop_signup_open",     "desktop_factory_cabinet_open",
    "desktop_release_open",     "remembered_session_read",  "remembered_session_write", "remembered_session_clear",
    "desktop_update_check",     "desktop_update_download",  "desktop_update_install",  "desktop_update_cancel",
};

void check(std::string_view command, const nlohmann::json& args) {
  using namespace qor::commands;
  const auto decoded = decode_call(command, args);
  if (const auto* error = std::get_if<DecodeError>(&decoded)) {
    // The refusal names the command and can be sent back to the page.
    if (error->message.find(command) == std::string::npos) std::abort();
    (void)nlohmann::json(error->message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  const auto& call = std::get<DecodedCall>(decoded);
  if (!call.spec || call.spec->name != command || !args.is_object()) std::abort();
  // What was accepted is exactly what the page sent.
  switch (call.spec->id) {
    case CommandId::desktop_factory_cabinet_open:
      if (args.at("organization").get<std::uint64_t>() != call.organization) std::abort();
      break;
    case CommandId::desktop_update_download:
    case CommandId::desktop_update_install:
      if (args.at("generation").get<std::uint64_t>() != call.generation) std::abort();
      break;
    case CommandId::desktop_qor_open:
    case CommandId::desktop_studio_open:
      if (args.at("code").get<std::string>() != call.text) std::abort();
      break;
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view command = newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
  const std::string_view body = newline == std::string_view::npos ? input : input.substr(newline + 1);
  // Read as the bridge reads a message, then copied as the bridge copies its
  // arguments: whatever is accepted must survive both.
  const auto parsed = qor::json_input::parse(body);
  if (parsed.is_discarded()) return 0;
  const nlohmann::json args = parsed;
  check(command, args);
  for (const auto name : kNames) check(name, args);
  return 0;
}
