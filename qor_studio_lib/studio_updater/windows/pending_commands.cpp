// The four update commands in Windows builds, until the update client has a
// Windows transport: the guards, generations and cancel behave as everywhere;
// a check always fails ("update_check_failed"), so nothing is ever pending
// for download or install.
#include "commands/command_contract.hpp"
#include "core/qa_context.hpp"
#include "studio_updater/errors.hpp"
#include "studio_updater/state.hpp"

namespace qor::commands {
namespace {

using namespace studio_updater::errors;
using studio_updater::State;

std::string_view guard(const Caller& caller) {
  if (qor::qa::profile_present()) return kQaDisabled;
  if (!caller_check(caller)) return kUnavailable;
  return {};
}

// Opens a new generation; an empty word when it was opened.
std::string_view begin(State& state) {
  auto session = state.lock();
  if (!session) return kUnavailable;
  if ((*session)->installation_started) return kInstallationUnknown;
  (*session)->pending_release.reset();
  (*session)->verified_installer.reset();
  state.generation().fetch_add(1, std::memory_order_acq_rel);
  return {};
}

CommandResult nothing_pending(const Caller& caller, State& state, std::uint64_t generation) {
  if (auto word = guard(caller); !word.empty()) return CommandResult::error(word);
  auto session = state.lock();
  if (!session) return CommandResult::error(kUnavailable);
  if ((*session)->installation_started || state.generation().load() != generation) {
    return CommandResult::error(kBusyOrStale);
  }
  return CommandResult::error(kNotAvailable);
}

}  // namespace

CommandResult desktop_update_check(const Caller& caller, State& state) {
  if (auto word = guard(caller); !word.empty()) return CommandResult::error(word);
  if (auto word = begin(state); !word.empty()) return CommandResult::error(word);
  return CommandResult::error(kCheckFailed);
}

CommandResult desktop_update_download(const Caller& caller, State& state, EventSink&, std::uint64_t generation) {
  return nothing_pending(caller, state, generation);
}

CommandResult desktop_update_install(const Caller& caller, State& state, std::uint64_t generation) {
  return nothing_pending(caller, state, generation);
}

CommandResult desktop_update_cancel(const Caller& caller, State& state) {
  if (auto word = guard(caller); !word.empty()) return CommandResult::error(word);
  if (auto word = begin(state); !word.empty()) return CommandResult::error(word);
  return CommandResult::success(nullptr);
}

}  // namespace qor::commands
