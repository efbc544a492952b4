/*
 * Shared gtest fixture for the store tests. Each test gets a fresh, randomly named folder under
 * the system temp folder, with the local data folder redirected into it, no QA profile and an
 * empty, usable QA slot; TearDown undoes every override and deletes the folder. The read, write
 * and clear helpers call the command functions as the main window, so caller checks and QA routing
 * take part in every test.
 */
#pragma once
// A private local data folder for each test, and small file helpers.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "commands/command_contract.hpp"
#include "core/qa_context.hpp"
#include "session_store/session_store.hpp"

namespace store_test {

namespace fs = std::filesystem;
namespace s = qor::session_store;

// The caller every helper uses; tests change one part of it to show refusals.
inline const qor::commands::Caller kMain{"main", "qor://localhost/index.html"};

// A missing file yields an empty vector, since the stream fails to open.
inline std::vector<char> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes bytes straight to a path, bypassing the store, so tests can plant damaged or foreign
// content.
inline void put_file(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A symbolic link to a file; false when none was made.
inline bool make_file_link(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  // Some systems (wine) accept the call and create nothing.
  return CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
         GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  // The error_code overload turns a refusal into false instead of an exception.
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  return !ec;
#endif
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Two random_device draws make a clash with another run sharing the temp folder unlikely.
    root = fs::temp_directory_path() / ("qor-store-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root);
    // The profile must be cleared before resolve_store_path, which otherwise returns
    // qa_owner_store_forbidden and fails the assertion below.
    qor::qa::testing::set_profile_directory(std::nullopt);
    s::testing::set_local_data_folder(root / "data");
    s::testing::reset_qa_slot();
    const auto resolved = s::resolve_store_path();
    ASSERT_TRUE(resolved.error.empty());
    path = resolved.path;
    // The file a write fills before its rename, kept so tests can check it is gone or left behind.
    temp = path.parent_path() / "remembered-session.tmp";
  }
  void TearDown() override {
    // Hooks, the folder override and the slot are process-wide and would leak into the next test
    // if not reset.
    s::testing::set_before_replace_hook(nullptr);
    s::testing::set_local_data_folder(std::nullopt);
    s::testing::reset_qa_slot();
    qor::qa::testing::reset();
    std::error_code ec;
    // Restores owner rights first so a narrowed mode cannot block removal; the error_code forms
    // keep a failed cleanup from throwing.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }

  static qor::commands::CommandResult read() { return qor::commands::remembered_session_read(kMain); }
  static qor::commands::CommandResult write(const std::string& m) {
    return qor::commands::remembered_session_write(kMain, m);
  }
  static qor::commands::CommandResult clear() { return qor::commands::remembered_session_clear(kMain); }

  static void expect_error(const qor::commands::CommandResult& r, std::string_view word) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, std::string(word));
  }
  static void expect_null(const qor::commands::CommandResult& r) {
    EXPECT_TRUE(r.ok) << r.value.dump();
    EXPECT_TRUE(r.value.is_null()) << r.value.dump();
  }
  static void expect_material(const qor::commands::CommandResult& r, const std::string& material) {
    EXPECT_TRUE(r.ok) << r.value.dump();
    ASSERT_TRUE(r.value.is_string()) << r.value.dump();
    EXPECT_EQ(r.value.get<std::string>(), material);
  }

  fs::path root;
  fs::path path;
  fs::path temp;
};

}  // namespace store_test
