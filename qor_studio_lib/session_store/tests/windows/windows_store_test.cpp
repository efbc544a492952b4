/*
 * Tests for the Windows side of the session store. The first test checks that, with no profile
 * directory set, the store path resolves to a fixed name under the LocalAppData known folder. The
 * second checks the link rule of classify_entry against a table of attribute and tag pairs. The
 * third checks that a written store file opens with CryptUnprotectData to exactly the written
 * material. The fourth checks that the largest allowed material, once protected, still fits within
 * kMaxStoredBytes.
 */
#include <windows.h>
#include <dpapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "../store_fixture.hpp"
#include "session_store/platform.hpp"

namespace {

using namespace store_test;

TEST(WindowsStorePath, IsInTheLocalAppDataKnownFolder) {
  // With no profile directory set, resolve_store_path falls back to the known folder, and the test
  // ends with reset().
  qor::qa::testing::set_profile_directory(std::nullopt);
  PWSTR folder = nullptr;
  // SHGetKnownFolderPath allocates the returned string, so it is released with CoTaskMemFree once
  // the expected path has been built from it.
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)));
  const fs::path expected = fs::path(folder) / "ru.qorstudio.desktop" / "remembered-session.dpapi";
  CoTaskMemFree(folder);
  const auto resolved = s::resolve_store_path();
  EXPECT_TRUE(resolved.error.empty());
  EXPECT_EQ(resolved.path, expected);
  qor::qa::testing::reset();
}

// Links cannot be created under every test host (wine makes none), so the
// rule that decides what counts as a link is checked on its own as well.
TEST(WindowsEntryKind, NameSurrogateReparsePointsAreLinks) {
  using qor::session_store::platform::classify_entry;
  using qor::session_store::platform::EntryKind;
  // The expected kinds encode the rule: kSymlink and kMountPoint count as Link whether or not the
  // directory bit is set, while kDedup and kCloud fall through to the attribute bits.
  constexpr std::uint32_t kSymlink = 0xA000000C, kMountPoint = 0xA0000003, kDedup = 0x80000013, kCloud = 0x9000001A;
  struct Case {
    std::uint32_t attributes, tag;
    EntryKind kind;
  };
  const Case cases[] = {
      {FILE_ATTRIBUTE_REPARSE_POINT, kSymlink, EntryKind::Link},
      {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, kSymlink, EntryKind::Link},
      {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, kMountPoint, EntryKind::Link},
      {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, kDedup, EntryKind::Regular},
      {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, kCloud, EntryKind::Directory},
      {FILE_ATTRIBUTE_ARCHIVE, kSymlink, EntryKind::Regular},  // the tag counts only on a reparse point
      {FILE_ATTRIBUTE_DIRECTORY, 0, EntryKind::Directory},
      {FILE_ATTRIBUTE_NORMAL, 0, EntryKind::Regular},
  };
  for (const auto& c : cases) {
    // The attributes and tag are printed in hex on failure so the failing row can be identified.
    EXPECT_EQ(classify_entry(c.attributes, c.tag), c.kind) << std::hex << c.attributes << " " << c.tag;
  }
}

TEST_F(StoreTest, TheFileIsExactlyOneDpapiBlobOfTheMaterial) {
  // The non-ASCII username checks that the UTF-8 bytes come back unchanged.
  const std::string material = R"({"username":"Пётр","refresh":"r","auto":true})";
  expect_null(write(material));
  auto bytes = file_bytes(path);
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
  DATA_BLOB out{0, nullptr};
  LPWSTR description = nullptr;
  // The blob is opened with no entropy and no prompt, the same way the store opens it, so success
  // means the file is usable exactly as written.
  ASSERT_TRUE(CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.pbData), out.cbData), material);
  // protect passes no description, so DPAPI must report none or an empty one.
  EXPECT_TRUE(description == nullptr || description[0] == L'\0');
  LocalFree(description);
  LocalFree(out.pbData);
}

TEST_F(StoreTest, ALargestMaterialStaysWithinTheStoredFileLimit) {
  // DPAPI output is larger than its input, so this checks that kMaxStoredBytes leaves room for the
  // overhead at the largest material size.
  expect_null(write(std::string(s::kMaxMaterialBytes, 'z')));
  EXPECT_LE(fs::file_size(path), s::kMaxStoredBytes);
}

}  // namespace
