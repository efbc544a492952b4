#pragma once
// Takes the installer out of a ZIP-packed release: the first member whose
// name ends in ".exe" or ".msi" (any letter case), stored or deflated, at
// most 128 MiB, with a matching CRC-32.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace studio_updater {

struct ZipMember {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// nullopt when the archive is malformed or holds no such member.
std::optional<ZipMember> installer_from_zip(std::span<const std::uint8_t> archive);

}  // namespace studio_updater
