// The five destination commands. Each applies its checks in its own fixed
// order (the first failing check decides the error word) and only then asks
// the opener in effect to open an address it built itself, or, for a
// release, the checked address unchanged.
#include "commands/command_contract.hpp"
#include "core/qa_context.hpp"
#include "core/service_origin.hpp"
#include "destinations/destinations.hpp"
#include "destinations/launcher.hpp"

namespace qor::commands {
namespace {

namespace d = qor::destinations;

CommandResult open_or(const std::string& address, std::string_view unavailable) {
  if (d::launcher()->open(address)) return CommandResult::success();
  return CommandResult::error(unavailable);
}

CommandResult open_sign_in(const Caller& caller, const std::string& code, std::string_view unavailable,
                           std::string (*address)(std::string_view, std::string_view)) {
  if (qor::qa::profile_present()) return CommandResult::error(d::kQaExternalDisabled);
  if (!d::is_sign_in_code(code)) return CommandResult::error(unavailable);
  if (!caller_check(caller)) return CommandResult::error(unavailable);
  return open_or(address(qor::config::service_origin(), code), unavailable);
}

}  // namespace

CommandResult desktop_qor_open(const Caller& caller, const std::string& code) {
  return open_sign_in(caller, code, d::kQorUnavailable, d::qor_sign_in_address);
}

CommandResult desktop_studio_open(const Caller& caller, const std::string& code) {
  return open_sign_in(caller, code, d::kStudioUnavailable, d::studio_sign_in_address);
}

CommandResult desktop_signup_open(const Caller& caller) {
  if (qor::qa::profile_present()) return CommandResult::error(d::kQaExternalDisabled);
  if (!caller_check(caller)) return CommandResult::error(d::kQorUnavailable);
  return open_or(d::signup_address(qor::config::service_origin()), d::kQorUnavailable);
}

CommandResult desktop_factory_cabinet_open(const Caller& caller, std::uint32_t organization) {
  // The organisation number is looked at before the QA guard.
  if (!d::is_organization_number(organization)) return CommandResult::error(d::kQorUnavailable);
  if (qor::qa::profile_present()) return CommandResult::error(d::kQaExternalDisabled);
  if (!caller_check(caller)) return CommandResult::error(d::kQorUnavailable);
  return open_or(d::factory_cabinet_address(qor::config::service_origin(), organization), d::kQorUnavailable);
}

CommandResult desktop_release_open(const Caller& caller, const std::string& installer_url) {
  if (qor::qa::profile_present()) return CommandResult::error(d::kQaExternalDisabled);
  if (!caller_check(caller)) return CommandResult::error(d::kQorUnavailable);
  if (!d::is_release_installer_url(installer_url, qor::config::service_origin()))
    return CommandResult::error(d::kReleaseInvalid);
  return open_or(installer_url, d::kQorUnavailable);
}

}  // namespace qor::commands
