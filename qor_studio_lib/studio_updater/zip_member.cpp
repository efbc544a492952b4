/*
 * Finds the installer in an in-memory ZIP by locating the end-of-central-directory record, walking
 * the central directory and, for the first member named like an installer, following its local
 * header to the data. Stored data is copied and deflated data inflated, and the result is kept
 * only when its CRC-32 matches; any bad offset or structure gives nullopt.
 */
#include "studio_updater/zip_member.hpp"

#include <zlib.h>

#include <algorithm>

#include "qor/update/manifest.hpp"

namespace studio_updater {
namespace {

std::uint32_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Case-insensitive test of the last four bytes: "Setup.EXE" passes, while "a.zip" and names under
// four bytes fail.
bool installer_name(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".exe" || ext == ".msi";
}

// Negative window bits make zlib read raw deflate with no header; the stream must end exactly
// after size bytes of output, or nullopt is returned.
std::optional<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> in, std::size_t size) {
  std::vector<std::uint8_t> out(size);
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && z.total_out == size;
  inflateEnd(&z);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

std::optional<ZipMember> installer_from_zip(std::span<const std::uint8_t> b) {
  // End of central directory: 22 bytes plus a comment of at most 65535.
  if (b.size() < 22) return std::nullopt;
  std::size_t eocd = std::string::npos;
  // The record lies in the last 22 + 65535 bytes and the search runs backward; for a 100-byte
  // buffer i goes from 78 down to 0.
  const std::size_t lowest = b.size() > 22 + 65535 ? b.size() - 22 - 65535 : 0;
  for (std::size_t i = b.size() - 22 + 1; i-- > lowest;) {
    if (u32(b, i) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return std::nullopt;
  const std::size_t entries = u16(b, eocd + 10);
  std::size_t at = u32(b, eocd + 16);
  for (std::size_t n = 0; n < entries; ++n) {
    if (at + 46 > b.size() || u32(b, at) != 0x02014b50) return std::nullopt;
    const std::uint32_t flags = u16(b, at + 8), method = u16(b, at + 10), crc = u32(b, at + 16);
    const std::size_t packed = u32(b, at + 20), size = u32(b, at + 24);
    const std::size_t name_len = u16(b, at + 28), extra_len = u16(b, at + 30), comment_len = u16(b, at + 32);
    const std::size_t local = u32(b, at + 42);
    if (at + 46 + name_len > b.size()) return std::nullopt;
    std::string name(reinterpret_cast<const char*>(b.data() + at + 46), name_len);
    // The entry is stepped over before any skip, so continue reaches the next entry.
    at += 46 + name_len + extra_len + comment_len;
    // Only the first installer-named file is tried; a fault in it ends the search instead of
    // moving on.
    if (!installer_name(name) || name.back() == '/') continue;
    if ((flags & 1) != 0) return std::nullopt;  // encrypted
    if (size > qor::update::kMaxInstallerBytes || packed > b.size()) return std::nullopt;
    if (local + 30 > b.size() || u32(b, local) != 0x04034b50) return std::nullopt;
    // Data starts after the 30-byte local header plus its own name and extra lengths, which can
    // differ from the central ones.
    const std::size_t data = local + 30 + u16(b, local + 26) + u16(b, local + 28);
    if (data > b.size() || packed > b.size() - data) return std::nullopt;
    const auto in = b.subspan(data, packed);
    std::optional<std::vector<std::uint8_t>> bytes;
    // Stored data is taken only when packed and unpacked sizes agree; any other method leaves
    // bytes empty and fails.
    if (method == 0 && packed == size) {
      bytes.emplace(in.begin(), in.end());
    } else if (method == 8) {
      bytes = inflate_raw(in, size);
    }
    if (!bytes) return std::nullopt;
    if (crc32(0L, bytes->data(), static_cast<uInt>(bytes->size())) != crc) return std::nullopt;
    return ZipMember{std::move(name), std::move(*bytes)};
  }
  return std::nullopt;
}

}  // namespace studio_updater
