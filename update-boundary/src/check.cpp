/*
 * Checks the request, then tries each expanded endpoint in turn until one gives a decodable
 * manifest, and compares that release with the running version. Setup faults stop the check before
 * any fetch, and a 204 ends it as nothing newer. Transport errors, non-2xx statuses and
 * undecodable manifests move on to the next endpoint. A body that is not JSON or nests too deeply
 * fails the check at once. Diagnostics record each step for developers.
 */
#include "qor/update/check.hpp"

#include <variant>

#include "http_fetch.hpp"
#include "qor/json_input.hpp"

namespace qor::update {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // Searching resumes past the inserted text, so a replacement that itself contains the marker is
  // not scanned again and cannot loop.
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

}  // namespace

std::string expand_endpoint(std::string endpoint, const std::string& current_version) {
  // Each marker is replaced in its literal and its percent-encoded form, so "{{arch}}" and
  // "%7B%7Barch%7D%7D" both become "x86_64".
  const std::pair<std::string_view, std::string_view> markers[] = {
      {"{{current_version}}", current_version}, {"%7B%7Bcurrent_version%7D%7D", current_version},
      {"{{target}}", "windows"},                {"%7B%7Btarget%7D%7D", "windows"},
      {"{{arch}}", "x86_64"},                   {"%7B%7Barch%7D%7D", "x86_64"},
  };
  for (const auto& [from, to] : markers) replace_all(endpoint, from, to);
  return endpoint;
}

CheckOutcome check_for_release(const CheckRequest& request) {
  CheckOutcome out;
  // Returns a copy of out with kind and message set, so the diagnostics gathered so far go along
  // with the failure.
  auto fail = [&out](CheckOutcome::Kind kind, std::string message) {
    out.kind = kind;
    out.message = std::move(message);
    return out;
  };
  const auto current = parse_version(request.current_version);
  if (!current) return fail(CheckOutcome::Kind::setup_failure, "the current version is not a semantic version");
  if (request.endpoints.empty()) return fail(CheckOutcome::Kind::setup_failure, "no updater endpoint is configured");
  if (!request.allow_insecure_transport) {
    for (const auto& endpoint : request.endpoints) {
      // rfind from position 0 tests only the prefix; a single non-https endpoint rejects the whole
      // request.
      if (endpoint.rfind("https://", 0) != 0) {
        return fail(CheckOutcome::Kind::setup_failure,
                    "The configured updater endpoint must use a secure protocol like `https`.");
      }
    }
  }

  out.diagnostics.push_back("checking for updates");
  std::optional<std::string> last_error;
  std::optional<Manifest> manifest;
  for (const auto& endpoint : request.endpoints) {
    const auto r = detail::fetch_manifest(expand_endpoint(endpoint, request.current_version), request);
    if (!r.ok) {
      last_error = r.error;
      out.diagnostics.push_back("failed to check for updates: " + *last_error);
      continue;
    }
    if (r.status == 204) {
      out.diagnostics.push_back("update endpoint returned 204 No Content");
      out.kind = CheckOutcome::Kind::nothing_newer;
      return out;
    }
    if (r.status < 200 || r.status > 299) {
      out.diagnostics.push_back("update endpoint did not respond with a successful status code");
      continue;
    }
    // Nesting is bounded: the manifest is kept whole with the release and
    // copied with it, so a deep one would overflow the stack later on.
    auto document = qor::json_input::parse(r.body);
    if (document.is_discarded()) {
      return fail(CheckOutcome::Kind::failure, "the update response is not JSON or is nested too deeply");
    }
    auto decoded = decode_manifest(document);
    if (auto* error = std::get_if<std::string>(&decoded)) {
      out.diagnostics.push_back("failed to deserialize update response: " + *error);
      last_error = *error;
      continue;
    }
    manifest = std::move(std::get<Manifest>(decoded));
    last_error.reset();
    break;
  }
  if (!manifest) {
    // When the endpoints failed only on their status, last_error is unset and the generic message
    // is used.
    return fail(CheckOutcome::Kind::failure, last_error.value_or("every update endpoint answered unsuccessfully"));
  }
  auto selected = select_release(*manifest, *current);
  // Only a newer release fills out.release; nothing_newer and failure leave it empty.
  if (std::holds_alternative<NothingNewer>(selected)) {
    out.kind = CheckOutcome::Kind::nothing_newer;
    return out;
  }
  if (auto* f = std::get_if<Failure>(&selected)) {
    out.diagnostics.push_back("failed to check for updates: " + f->message);
    return fail(CheckOutcome::Kind::failure, f->message);
  }
  out.kind = CheckOutcome::Kind::release;
  out.release = std::move(std::get<Release>(selected));
  return out;
}

}  // namespace qor::update
