/*
 * Looks up entries by exact key and inflates their Brotli bytes into a buffer the caller supplies.
 * The table holds only a span of entries and a raw data pointer, so both must outlive it.
 */
#include "bundle/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace qor::bundle {

const Entry* AssetTable::find(std::string_view key) const {
  // lower_bound only works because the entries are sorted by key bytes. The comparison uses
  // string_view ordering, which is byte-wise and case-sensitive.
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const Entry& entry, std::string_view k) { return entry.key < k; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

bool AssetTable::decompress(const Entry& entry, std::string& out) const {
  // Sizing `out` to the recorded size first caps the decoder's output space, so a stream that
  // would decode longer fails. The `decoded` check catches one that decodes shorter. Either way
  // `out` is left empty.
  out.resize(static_cast<std::size_t>(entry.size));
  std::size_t decoded = out.size();
  const std::string_view in = compressed(entry);
  const auto result =
      BrotliDecoderDecompress(in.size(), reinterpret_cast<const std::uint8_t*>(in.data()), &decoded,
                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != out.size()) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace qor::bundle
