#pragma once
// The update check: fetch the release manifest from the endpoint(s), decode
// it and compare its version with the running one.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "qor/update/manifest.hpp"
#include "qor/update/transport.hpp"

namespace qor::update {

struct CheckRequest {
  std::vector<std::string> endpoints;
  std::chrono::milliseconds timeout{10000};
  std::string current_version;
  bool allow_insecure_transport = false;
  Transport transport;
};

struct CheckOutcome {
  enum class Kind { setup_failure, failure, nothing_newer, release } kind = Kind::failure;
  std::optional<Release> release;
  std::string message;                   // the reason of a failure
  std::vector<std::string> diagnostics;  // lines for a developer; never shown to the user
};

CheckOutcome check_for_release(const CheckRequest& request);

// Replaces the template markers {{current_version}}, {{target}} and {{arch}}
// (also percent-encoded) in an endpoint.
std::string expand_endpoint(std::string endpoint, const std::string& current_version);

// The largest manifest body that is read.
inline constexpr std::size_t kMaxManifestBytes = 4 * 1024 * 1024;

}  // namespace qor::update
