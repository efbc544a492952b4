// The packer against a web build with awkward names: every file is found
// under its exact key and decompresses to its bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bundle/asset_table.hpp"

namespace fs = std::filesystem;

namespace qor::bundle {
namespace {

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(Packer, EveryFileUnderItsExactKey) {
  const fs::path root = QOR_PACKER_FIXTURE;
  const AssetTable& table = embedded_assets();
  std::size_t files = 0;
  std::string body;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + item.path().lexically_relative(root).generic_string();
    if (key == "/index.html") continue;  // replaced by --file below
    const Entry* entry = table.find(key);
    ASSERT_NE(entry, nullptr) << key;
    ASSERT_TRUE(table.decompress(*entry, body)) << key;
    EXPECT_TRUE(body == read(item.path())) << key;
  }
  EXPECT_GE(files, 12u);
  EXPECT_EQ(table.entries().size(), files);
  EXPECT_GT(table.find("/big.bin")->size, 1u << 20);

  // A later --file replaces a directory file with the same key.
  ASSERT_NE(table.find("/index.html"), nullptr);
  ASSERT_TRUE(table.decompress(*table.find("/index.html"), body));
  EXPECT_EQ(body, "from --file");

  for (const char* absent : {"/case.JS", "/a%20b/c%20d.txt", "/deep/er", "big.bin", ""}) {
    EXPECT_EQ(table.find(absent), nullptr) << absent;
  }
}

}  // namespace
}  // namespace qor::bundle
