/*
 * Routes a decoded call to its command's behaviour by id, passing only the fields that command's
 * row decodes plus the shell services it needs. Only the remembered-session write has a step after
 * its behaviour returns: the plaintext held in call.text is zeroed.
 */
#include "commands/command_table.hpp"
#include "session_store/secure_memory.hpp"
#include "studio_updater/state.hpp"

namespace qor::commands {

CommandResult execute(DecodedCall& call, const Caller& caller, ShellServices& services) {
  switch (call.spec->id) {
    case CommandId::desktop_qor_open: return desktop_qor_open(caller, call.text);
    case CommandId::desktop_studio_open: return desktop_studio_open(caller, call.text);
    case CommandId::desktop_signup_open: return desktop_signup_open(caller);
    case CommandId::desktop_factory_cabinet_open: return desktop_factory_cabinet_open(caller, call.organization);
    case CommandId::desktop_release_open: return desktop_release_open(caller, call.text);
    case CommandId::remembered_session_read: return remembered_session_read(caller);
    case CommandId::remembered_session_write: {
      CommandResult result = remembered_session_write(caller, call.text);
      // The text is wiped only after the behaviour has produced its result, so the behaviour saw
      // the full text, and that result is returned unchanged.
      qor::session_store::secure_zero(call.text);  // the decoded copy of the plaintext
      return result;
    }
    case CommandId::remembered_session_clear: return remembered_session_clear(caller);
    case CommandId::desktop_update_check: return desktop_update_check(caller, services.update_state);
    case CommandId::desktop_update_download:
      return desktop_update_download(caller, services.update_state, services.events, call.generation);
    case CommandId::desktop_update_install:
      return desktop_update_install(caller, services.update_state, call.generation);
    case CommandId::desktop_update_cancel: return desktop_update_cancel(caller, services.update_state);
  }
  // Reached only for an id value outside the listed enumerators, since every case returns.
  return CommandResult::error("unknown_command");
}

}  // namespace qor::commands
