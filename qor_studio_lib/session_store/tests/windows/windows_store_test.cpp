#include <windows.h>
#include <dpapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "../store_fixture.hpp"

namespace {

using namespace store_test;

TEST(WindowsStorePath, IsInTheLocalAppDataKnownFolder) {
  qor::qa::testing::set_profile_directory(std::nullopt);
  PWSTR folder = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)));
  const fs::path expected = fs::path(folder) / "ru.qorstudio.desktop" / "remembered-session.dpapi";
  CoTaskMemFree(folder);
  const auto resolved = s::resolve_store_path();
  EXPECT_TRUE(resolved.error.empty());
  EXPECT_EQ(resolved.path, expected);
  qor::qa::testing::reset();
}

TEST_F(StoreTest, TheFileIsExactlyOneDpapiBlobOfTheMaterial) {
  const std::string material = R"({"username":"Пётр","refresh":"r","auto":true})";
  expect_null(write(material));
  auto bytes = file_bytes(path);
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
  DATA_BLOB out{0, nullptr};
  LPWSTR description = nullptr;
  ASSERT_TRUE(CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.pbData), out.cbData), material);
  EXPECT_TRUE(description == nullptr || description[0] == L'\0');
  LocalFree(description);
  LocalFree(out.pbData);
}

TEST_F(StoreTest, ALargestMaterialStaysWithinTheStoredFileLimit) {
  expect_null(write(std::string(s::kMaxMaterialBytes, 'z')));
  EXPECT_LE(fs::file_size(path), s::kMaxStoredBytes);
}

}  // namespace
