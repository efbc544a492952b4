// The four update commands over the update session.
#include <variant>

#include "commands/command_contract.hpp"
#include "core/qa_context.hpp"
#include "qor/update/check.hpp"
#include "qor/update/download.hpp"
#include "qor/update/minisign.hpp"
#include "qor/update/url_rule.hpp"
#include "studio_updater/errors.hpp"
#include "studio_updater/handoff.hpp"
#include "studio_updater/state.hpp"

namespace qor::commands {
namespace {

using namespace studio_updater::errors;
using studio_updater::State;
using Fail = CommandResult;

// QA guard, then the caller check; empty when the caller may go on.
std::string_view guard(const Caller& caller) {
  // A QA profile blocks updates before the caller is even checked, so a QA run reports kQaDisabled
  // whatever the caller.
  if (qor::qa::profile_present()) return kQaDisabled;
  if (!caller_check(caller)) return kUnavailable;
  return {};
}

// Shared by check and cancel: stops a running download, forgets the
// release and installer, and opens a new generation.
std::variant<std::uint64_t, std::string_view> begin(State& state) {
  // A failed lock yields an empty result, which every command reports as kUnavailable; once an
  // installation has started, begin refuses to reset the session.
  auto session = state.lock();
  if (!session) return kUnavailable;
  if ((*session)->installation_started) return kInstallationUnknown;
  // The watch is moved out so the session no longer holds it, then told to cancel; this is how a
  // download in flight, holding its own copy of the pointer, is asked to stop.
  if (auto cancel = std::move((*session)->cancel)) cancel->cancel();
  (*session)->pending_release.reset();
  (*session)->verified_installer.reset();
  (*session)->downloading = false;
  // fetch_add returns the old value, so the caller gets the new generation: from 4 the counter
  // becomes 5 and 5 is returned, and every command still holding 4 then fails its generation
  // checks.
  return state.generation().fetch_add(1, std::memory_order_acq_rel) + 1;
}

// Payload of a progress event, for example generation 5, received 1000, total 1000, phase
// "verified" once the download is kept.
Json progress(std::uint64_t generation, std::uint64_t received, std::uint64_t total, const char* phase) {
  return {{"generation", generation}, {"received", received}, {"total", total}, {"phase", phase}};
}

CommandResult check(const Caller& caller, State& state) {
  if (auto word = guard(caller); !word.empty()) return Fail::error(word);
  const auto begun = begin(state);
  if (auto* word = std::get_if<std::string_view>(&begun)) return Fail::error(*word);
  const std::uint64_t g = std::get<std::uint64_t>(begun);
  const auto& settings = state.settings();

  // Without a public key nothing downloaded could be verified, so the check fails before any
  // network traffic, after begin has already reset the session.
  if (settings.pubkey.empty()) return Fail::error(kConfiguration);
  qor::update::CheckRequest request;
  request.endpoints = {studio_updater::effective_endpoint(settings)};
  request.timeout = settings.check_timeout;
  request.current_version = settings.current_version;
  request.allow_insecure_transport = settings.allow_insecure_transport;
  request.transport = settings.transport;
  const auto outcome = qor::update::check_for_release(request);  // no lock held across the network
  using Kind = qor::update::CheckOutcome::Kind;
  // Outcome failures are tested before the generation, so a check that was cancelled mid-flight
  // and also failed reports the failure, not kCanceled.
  if (outcome.kind == Kind::setup_failure) return Fail::error(kConfiguration);
  if (outcome.kind == Kind::failure) return Fail::error(kCheckFailed);
  // A cancel or another check during the request moved the generation past g, and this result is
  // dropped.
  if (state.generation().load(std::memory_order_acquire) != g) return Fail::error(kCanceled);
  if (outcome.kind == Kind::nothing_newer) return CommandResult::success(nullptr);

  const auto& release = *outcome.release;
  // The release's download URL has to pass the rule for the effective service host before it is
  // stored.
  if (!qor::update::download_url_allowed(release.url, studio_updater::effective_service_host(settings))) {
    return Fail::error(kOrigin);
  }
  // The size comes from the release's raw metadata; a release without one, or with one out of
  // range, is never stored, which download's own size test relies on.
  const auto size = qor::update::declared_size(release.raw);
  if (size.kind == qor::update::DeclaredSize::Kind::missing) return Fail::error(kMetadata);
  if (size.kind == qor::update::DeclaredSize::Kind::out_of_range) return Fail::error(kSize);

  // The lock was released across the network call, so the generation is checked again while
  // holding it before the release is stored for download and install.
  auto session = state.lock();
  if (!session) return Fail::error(kUnavailable);
  if (state.generation().load(std::memory_order_acquire) != g) return Fail::error(kCanceled);
  (*session)->pending_release = release;
  // Members in the order generation, version, bytes.
  Json result = Json::object();
  // The caller passes this generation back to download and install, which refuse any other value.
  result["generation"] = g;
  result["version"] = release.version;
  result["bytes"] = size.value;
  return CommandResult::success(std::move(result));
}

CommandResult download(const Caller& caller, State& state, EventSink& events, std::uint64_t g) {
  if (auto word = guard(caller); !word.empty()) return Fail::error(word);
  qor::update::Release release;
  std::shared_ptr<qor::update::CancelWatch> cancel;
  {
    auto session = state.lock();
    if (!session) return Fail::error(kUnavailable);
    auto& s = **session;
    // One download at a time, none once an installation started, and only for the generation the
    // check returned; the release is copied so the network work below runs without the lock.
    if (s.downloading || s.installation_started || state.generation().load() != g) return Fail::error(kBusyOrStale);
    if (!s.pending_release) return Fail::error(kNotAvailable);
    release = *s.pending_release;
    cancel = std::make_shared<qor::update::CancelWatch>();
    // Kept in the session so that begin, from a check or cancel, can stop this download.
    s.cancel = cancel;
    s.verified_installer.reset();
    s.downloading = true;
  }

  const auto& settings = state.settings();
  const auto size = qor::update::declared_size(release.raw);
  if (size.kind == qor::update::DeclaredSize::Kind::missing) {
    // Unreachable for releases stored by a check; still never leave the
    // session marked as downloading.
    auto session = state.lock();
    // If the generation moved on, begin has already cleared these fields for the new generation,
    // so they are left alone.
    if (session && state.generation().load() == g) {
      (*session)->downloading = false;
      (*session)->cancel.reset();
    }
    return Fail::error(kMetadata);
  }

  qor::update::DownloadRequest request;
  request.url = release.url;
  request.service_host = studio_updater::effective_service_host(settings);
  request.signature = release.signature;
  request.public_key = settings.pubkey;
  request.declared_size = size.value;
  request.generation = g;
  request.shared_generation = &state.generation();
  request.cancel = cancel;
  // Captures events by reference and g by value, so the sink has to outlive the bounded_download
  // call.
  request.progress = [&events, g](std::uint64_t received, std::uint64_t total) {
    try {
      events.emit(studio_updater::kProgressEvent, progress(g, received, total, "downloading"));
    } catch (...) {
      // A progress event that cannot be delivered does not stop the download.
    }
  };
  request.transport = settings.transport;
  request.timeouts = settings.download_timeouts;
  auto result = qor::update::bounded_download(request);

  auto session = state.lock();
  if (!session) return Fail::error(kUnavailable);
  // With a stale generation begin already cleared downloading and the watch, so they are left
  // untouched and the downloaded bytes are dropped.
  if (state.generation().load(std::memory_order_acquire) != g) return Fail::error(kCanceled);
  (*session)->downloading = false;
  (*session)->cancel.reset();
  // The flags are cleared before this test, so a failed download leaves the session ready for
  // another attempt with the same generation.
  if (!result.ok()) return Fail::error(kDownloadFailed);
  const std::uint64_t total = result.bytes.size();
  (*session)->verified_installer = std::move(result.bytes);
  // The last event reports received equal to total with phase "verified", e.g. 1000 of 1000.
  events.emit(studio_updater::kProgressEvent, progress(g, total, total, "verified"));
  return CommandResult::success(nullptr);
}

CommandResult install(const Caller& caller, State& state, std::uint64_t g) {
  if (auto word = guard(caller); !word.empty()) return Fail::error(word);
  qor::update::Release release;
  std::vector<std::uint8_t> installer;
  {
    auto session = state.lock();
    if (!session) return Fail::error(kUnavailable);
    auto& s = **session;
    if (s.downloading || s.installation_started || state.generation().load() != g) return Fail::error(kBusyOrStale);
    if (!s.pending_release) return Fail::error(kNotAvailable);
    // The release and installer are taken out of the session here, so a second install with the
    // same generation gets kNotAvailable even when this one fails below.
    release = std::move(*s.pending_release);
    s.pending_release.reset();
    if (!s.verified_installer) return Fail::error(kNotVerified);
    installer = std::move(*s.verified_installer);
    s.verified_installer.reset();
    // The installer's signature is checked again against the configured key, still under the lock,
    // right before the hand-over.
    if (!qor::update::minisign::verified(installer, release.signature, state.settings().pubkey)) {
      return Fail::error(kNotVerified);
    }
    // From here begin answers kInstallationUnknown and download and install answer kBusyOrStale;
    // nothing in these commands clears the flag.
    s.installation_started = true;
  }
  // hand_over returns error text only when it fails before starting the installer; otherwise it
  // ends the process, so the success below is reached only with a launcher whose exit_process
  // returns.
  if (studio_updater::hand_over(release, std::move(installer), state.settings())) {
    return Fail::error(kInstallationUnknown);
  }
  return CommandResult::success(nullptr);
}

CommandResult cancel(const Caller& caller, State& state) {
  if (auto word = guard(caller); !word.empty()) return Fail::error(word);
  // The new generation is discarded; cancelling succeeds even when no check or download is
  // running.
  const auto begun = begin(state);
  if (auto* word = std::get_if<std::string_view>(&begun)) return Fail::error(*word);
  return CommandResult::success(nullptr);
}

// A failure inside a command (an exception) never crosses into the shell;
// if it struck while the session lock was held, the lock is now poisoned.
template <typename F>
CommandResult contained(F&& body) {
  try {
    return body();
  } catch (...) {
    // Every exception becomes kUnavailable and its details are lost.
    return Fail::error(kUnavailable);
  }
}

}  // namespace

// The public entry points: each runs its command inside contained.
CommandResult desktop_update_check(const Caller& caller, studio_updater::State& state) {
  return contained([&] { return check(caller, state); });
}
CommandResult desktop_update_download(const Caller& caller, studio_updater::State& state, EventSink& events,
                                      std::uint64_t generation) {
  return contained([&] { return download(caller, state, events, generation); });
}
CommandResult desktop_update_install(const Caller& caller, studio_updater::State& state, std::uint64_t generation) {
  return contained([&] { return install(caller, state, generation); });
}
CommandResult desktop_update_cancel(const Caller& caller, studio_updater::State& state) {
  return contained([&] { return cancel(caller, state); });
}

}  // namespace qor::commands
