#pragma once
// The asset table: the web build's files, Brotli-compressed, compiled into
// the program. Keys are absolute paths ("/index.html"); lookups are exact and
// case-sensitive.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qor::bundle {

struct Entry {
  std::string_view key;          // "/assets/index-abc.js"
  std::uint64_t offset;          // of the compressed bytes in the data block
  std::uint64_t compressed_size;
  std::uint64_t size;            // decompressed
};

class AssetTable {
 public:
  // `entries` must be sorted by key bytes (as the packer writes them).
  constexpr AssetTable(std::span<const Entry> entries, const unsigned char* data)
      : entries_(entries), data_(data) {}

  // The entry with exactly this key, or nullptr (binary search).
  const Entry* find(std::string_view key) const;

  std::string_view compressed(const Entry& entry) const {
    return {reinterpret_cast<const char*>(data_) + entry.offset, static_cast<std::size_t>(entry.compressed_size)};
  }

  // Decompresses the entry into `out`; false when the bytes do not decode to
  // exactly the recorded size.
  bool decompress(const Entry& entry, std::string& out) const;

  std::span<const Entry> entries() const { return entries_; }

 private:
  std::span<const Entry> entries_;
  const unsigned char* data_;
};

// The table packed from the UI's production build (generated at build time).
const AssetTable& embedded_assets();

}  // namespace qor::bundle
