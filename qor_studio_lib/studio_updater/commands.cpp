// Placeholder behaviours until the update session lands.
#include "commands/command_contract.hpp"
#include "studio_updater/state.hpp"

namespace qor::commands {
CommandResult desktop_update_check(const Caller&, studio_updater::State&) { return CommandResult::error("update_unavailable"); }
CommandResult desktop_update_download(const Caller&, studio_updater::State&, EventSink&, std::uint64_t) {
  return CommandResult::error("update_unavailable");
}
CommandResult desktop_update_install(const Caller&, studio_updater::State&, std::uint64_t) {
  return CommandResult::error("update_unavailable");
}
CommandResult desktop_update_cancel(const Caller&, studio_updater::State&) { return CommandResult::error("update_unavailable"); }
}  // namespace qor::commands
