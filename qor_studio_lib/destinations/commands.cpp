// Placeholder behaviours until the external destinations land.
#include "commands/command_contract.hpp"

namespace qor::commands {
CommandResult desktop_qor_open(const Caller&, const std::string&) { return CommandResult::error("desktop_qor_unavailable"); }
CommandResult desktop_studio_open(const Caller&, const std::string&) {
  return CommandResult::error("desktop_studio_unavailable");
}
CommandResult desktop_signup_open(const Caller&) { return CommandResult::error("desktop_qor_unavailable"); }
CommandResult desktop_factory_cabinet_open(const Caller&, std::uint32_t) {
  return CommandResult::error("desktop_qor_unavailable");
}
CommandResult desktop_release_open(const Caller&, const std::string&) {
  return CommandResult::error("desktop_qor_unavailable");
}
}  // namespace qor::commands
