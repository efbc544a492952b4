#pragma once
// The release manifest served at the update endpoint and the release that a
// check offers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "qor/update/semver.hpp"

namespace qor::update {

inline constexpr std::string_view kTarget = "windows-x86_64";
inline constexpr std::uint64_t kMaxInstallerBytes = 134217728;  // 128 MiB

struct PlatformEntry {
  std::string url;
  std::string signature;
};

// A decoded manifest. `platforms` keeps only the entry of our target (every
// entry is still checked for form while decoding).
struct Manifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // as written; already checked to be RFC 3339
  bool has_platforms = false;
  std::optional<PlatformEntry> target_entry;  // platforms[kTarget], if present
  std::optional<PlatformEntry> flat;          // url + signature when platforms is absent
  nlohmann::json raw;                         // the complete manifest object
};

// An offered release.
struct Release {
  std::string version;  // normalised text form
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
  nlohmann::json raw;
};

// Decodes a parsed JSON document as a release manifest. On failure the
// string says why (e.g. "the `url` field was not set on the updater
// response", "invalid value for `pub_date`: ...").
std::variant<Manifest, std::string> decode_manifest(const nlohmann::json& document);

// RFC 3339 date-time check; empty string when valid, else the reason.
std::string rfc3339_error(std::string_view text);

struct NothingNewer {};
struct Failure {
  std::string message;
};
// Compares with the running version and, for a newer one, selects the
// target's download.
std::variant<NothingNewer, Release, Failure> select_release(const Manifest& manifest, const Version& current);

// The declared size read from the raw manifest's top-level `bytes`.
struct DeclaredSize {
  enum class Kind { ok, missing, out_of_range } kind = Kind::missing;
  std::uint64_t value = 0;
};
DeclaredSize declared_size(const nlohmann::json& raw);

}  // namespace qor::update
