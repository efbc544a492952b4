#pragma once
// An asset table built in memory from a map of path to content, compressed
// the same way the packer does it.
#include <brotli/encode.h>

#include <array>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "bundle/asset_table.hpp"

namespace qor::bundle::testing {

class TestTable {
 public:
  TestTable(std::initializer_list<std::pair<const std::string, std::string>> files)
      : TestTable(std::map<std::string, std::string>(files)) {}

  explicit TestTable(const std::map<std::string, std::string>& files) {
    keys_.reserve(files.size());
    for (const auto& [key, content] : files) {
      std::string packed(BrotliEncoderMaxCompressedSize(content.size()) + 64, '\0');
      std::size_t size = packed.size();
      BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, content.size(),
                            reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                            reinterpret_cast<std::uint8_t*>(packed.data()));
      packed.resize(size);
      keys_.push_back(key);
      offsets_.push_back({data_.size(), packed.size(), content.size()});
      data_ += packed;
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      entries_.push_back({keys_[i], offsets_[i][0], offsets_[i][1], offsets_[i][2]});
    }
  }

  AssetTable table() const { return {entries_, reinterpret_cast<const unsigned char*>(data_.data())}; }

  // Overwrites the compressed bytes of one entry (damage tests).
  std::string& raw_data() { return data_; }

 private:
  std::vector<std::string> keys_;
  std::vector<std::array<std::uint64_t, 3>> offsets_;
  std::vector<Entry> entries_;
  std::string data_;
};

}  // namespace qor::bundle::testing
