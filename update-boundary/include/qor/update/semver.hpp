#pragma once
// Semantic versions (major.minor.patch, optional pre-release and build
// metadata) with precedence ordering: numbers compare numerically, a
// pre-release ranks below the same version without one, build metadata is
// ignored.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build identifiers

  // The normalised text form: "1.2.3", "1.2.3-rc.1", "1.2.3-rc.1+build.5".
  std::string to_string() const;
};

// Strict parse of a complete version text (no leading "v", no spaces, no
// leading zeros in numeric parts). nullopt on any error.
std::optional<Version> parse_version(std::string_view text);

// Precedence: <0, 0, >0. Build metadata never matters.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

inline bool newer_than(const Version& candidate, const Version& current) {
  return compare_precedence(candidate, current) == std::strong_ordering::greater;
}

}  // namespace qor::update
