/*
 * Maps command names to ids and threads, and decodes a command's JSON arguments into a
 * DecodedCall. decode_call finds the name in the fixed table and requires an object. It then reads
 * the one key that command needs, if any. Keys beyond that one are not checked. Every error text
 * names the command, and key errors also give the key and the JSON type found.
 */
#include "commands/command_table.hpp"

#include <array>
#include <limits>


namespace qor::commands {
namespace {

// Twelve entries, looked up by exact name in a linear scan. Only update check and download run on
// the worker pool.
constexpr std::array<CommandSpec, 12> kTable{{
    {"desktop_qor_open", CommandId::desktop_qor_open, Runs::main_thread},
    {"desktop_studio_open", CommandId::desktop_studio_open, Runs::main_thread},
    {"desktop_signup_open", CommandId::desktop_signup_open, Runs::main_thread},
    {"desktop_factory_cabinet_open", CommandId::desktop_factory_cabinet_open, Runs::main_thread},
    {"desktop_release_open", CommandId::desktop_release_open, Runs::main_thread},
    {"remembered_session_read", CommandId::remembered_session_read, Runs::main_thread},
    {"remembered_session_write", CommandId::remembered_session_write, Runs::main_thread},
    {"remembered_session_clear", CommandId::remembered_session_clear, Runs::main_thread},
    {"desktop_update_check", CommandId::desktop_update_check, Runs::worker_pool},
    {"desktop_update_download", CommandId::desktop_update_download, Runs::worker_pool},
    {"desktop_update_install", CommandId::desktop_update_install, Runs::main_thread},
    {"desktop_update_cancel", CommandId::desktop_update_cancel, Runs::main_thread},
}};

// number_integer is worded "a negative integer" because the JSON parser stores non-negative
// integers as number_unsigned.
std::string_view type_name(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::number_float: return "a fraction";
    case nlohmann::json::value_t::number_integer: return "a negative integer";
    case nlohmann::json::value_t::number_unsigned: return "an integer";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    default: return "an unsupported value";
  }
}

// Example: key "code", command "desktop_qor_open", reason "x" gives "invalid args `code` for
// command `desktop_qor_open`: x".
DecodeError key_error(std::string_view command, std::string_view key, std::string_view why) {
  return {"invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why)};
}

// Reads a required key; nullptr when missing.
const nlohmann::json* member(const nlohmann::json& args, std::string_view key) {
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::optional<DecodeError> read_string(std::string_view command, const nlohmann::json& args, std::string_view key,
                                       std::string& out) {
  const auto* v = member(args, key);
  // The missing-key reason repeats the command name: "...: command desktop_qor_open missing
  // required key code".
  if (!v) return key_error(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
  if (!v->is_string()) return key_error(command, key, "expected a string, got " + std::string(type_name(*v)));
  out = v->get<std::string>();
  return std::nullopt;
}

template <typename T>
std::optional<DecodeError> read_unsigned(std::string_view command, const nlohmann::json& args, std::string_view key,
                                         T& out) {
  const auto* v = member(args, key);
  if (!v) return key_error(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
  if (!v->is_number_unsigned()) {
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
      // A non-negative value stored as signed (never from the parser, but possible for built values).
      const auto s = v->get<std::int64_t>();
      // The value is already known to be non-negative, so the cast to unsigned keeps its value for
      // the range check.
      if (static_cast<std::uint64_t>(s) <= std::numeric_limits<T>::max()) {
        out = static_cast<T>(s);
        return std::nullopt;
      }
      return key_error(command, key, "integer out of range");
    }
    return key_error(command, key, "expected an integer from 0 to " + std::to_string(std::numeric_limits<T>::max()) +
                                       ", got " + std::string(type_name(*v)));
  }
  const auto u = v->get<std::uint64_t>();
  // With T as std::uint32_t, 4294967296 is rejected as "integer out of range 0 to 4294967295", and
  // the output is left unchanged.
  if (u > std::numeric_limits<T>::max()) {
    return key_error(command, key,
                     "integer out of range 0 to " + std::to_string(std::numeric_limits<T>::max()));
  }
  out = static_cast<T>(u);
  return std::nullopt;
}

}  // namespace

const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : kTable) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

std::variant<DecodedCall, DecodeError> decode_call(std::string_view command, const nlohmann::json& args) {
  const CommandSpec* spec = find_command(command);
  // Unknown names are rejected before the argument type is checked.
  if (!spec) return DecodeError{"command " + std::string(command) + " not found"};
  if (!args.is_object()) {
    return DecodeError{"invalid args for command `" + std::string(command) + "`: expected an object, got " +
                       std::string(type_name(args))};
  }
  DecodedCall call;
  call.spec = spec;
  std::optional<DecodeError> error;
  // Each command reads at most one key into the field that fits it. The five commands without
  // arguments skip reading entirely.
  switch (spec->id) {
    case CommandId::desktop_qor_open:
    case CommandId::desktop_studio_open: error = read_string(command, args, "code", call.text); break;
    case CommandId::desktop_release_open: error = read_string(command, args, "installerUrl", call.text); break;
    case CommandId::remembered_session_write: error = read_string(command, args, "material", call.text); break;
    case CommandId::desktop_factory_cabinet_open:
      error = read_unsigned(command, args, "organization", call.organization);
      break;
    case CommandId::desktop_update_download:
    case CommandId::desktop_update_install: error = read_unsigned(command, args, "generation", call.generation); break;
    case CommandId::desktop_signup_open:
    case CommandId::remembered_session_read:
    case CommandId::remembered_session_clear:
    case CommandId::desktop_update_check:
    case CommandId::desktop_update_cancel: break;
  }
  // On error the partly filled call is discarded.
  if (error) return *error;
  return call;
}

}  // namespace qor::commands
