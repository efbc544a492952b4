// The three remembered-session commands: the caller check first ("store"),
// then the QA session slot while a QA profile is present, else the file.
#include "commands/command_contract.hpp"
#include "core/qa_context.hpp"
#include "session_store/secure_memory.hpp"
#include "session_store/session_store.hpp"

namespace qor::commands {
namespace {

namespace s = qor::session_store;

CommandResult from_read(s::ReadOutcome outcome) {
  if (!outcome.error.empty()) return CommandResult::error(outcome.error);
  if (!outcome.material) return CommandResult::success(nullptr);
  CommandResult result = CommandResult::success(*outcome.material);
  s::secure_zero(*outcome.material);
  return result;
}

CommandResult from_word(std::string_view error) {
  return error.empty() ? CommandResult::success(nullptr) : CommandResult::error(error);
}

}  // namespace

CommandResult remembered_session_read(const Caller& caller) {
  if (!caller_check(caller)) return CommandResult::error(s::kStore);
  if (qor::qa::profile_present()) return from_read(s::read_qa_slot());
  return from_read(s::read_file_store());
}

CommandResult remembered_session_write(const Caller& caller, const std::string& material) {
  if (!caller_check(caller)) return CommandResult::error(s::kStore);
  if (qor::qa::profile_present()) return from_word(s::write_qa_slot(material));
  // The store wipes its own copy of the plaintext once it is protected; the
  // caller's decoded argument is the command surface's to wipe.
  std::string plaintext(material);
  return from_word(s::write_file_store(plaintext));
}

CommandResult remembered_session_clear(const Caller& caller) {
  if (!caller_check(caller)) return CommandResult::error(s::kStore);
  if (qor::qa::profile_present()) return from_word(s::clear_qa_slot());
  return from_word(s::clear_file_store());
}

}  // namespace qor::commands
