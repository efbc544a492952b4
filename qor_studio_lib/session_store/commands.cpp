// Placeholder behaviours until the remembered-session store lands.
#include "commands/command_contract.hpp"

namespace qor::commands {
CommandResult remembered_session_read(const Caller&) { return CommandResult::error("store"); }
CommandResult remembered_session_write(const Caller&, const std::string&) { return CommandResult::error("store"); }
CommandResult remembered_session_clear(const Caller&) { return CommandResult::error("store"); }
}  // namespace qor::commands
