#pragma once
// What the store needs from the operating system. One implementation per
// platform (linux/, windows/); the store's algorithm in file_store.cpp
// decides, these only perform. None of them follows a link at the store
// path, and every failure is reported as a value.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qor::session_store::platform {

// The current user's local application data folder, or nullopt.
std::optional<std::filesystem::path> local_data_folder();

enum class EntryKind { Missing, Regular, Directory, Link, Other, Error };
struct Entry {
  EntryKind kind = EntryKind::Error;
  std::uint64_t size = 0;
};
// Metadata of `path` itself, never of what a link points to. Missing when
// neither the entry nor its folder exists.
Entry query_entry(const std::filesystem::path& path);

#ifdef _WIN32
// How query_entry judges an entry from its attributes and reparse tag: a
// reparse point whose tag has the name-surrogate bit (symbolic link, junction)
// is a link; other reparse points are judged by their attributes.
EntryKind classify_entry(std::uint32_t attributes, std::uint32_t reparse_tag);
#endif

// Reads the whole regular file at `path` (not through a link) if it holds
// at most `limit` bytes.
bool read_file(const std::filesystem::path& path, std::size_t limit, std::vector<unsigned char>& out);

// Creates `folder` and every missing parent.
bool create_folders(const std::filesystem::path& folder);

// Creates or truncates `path`, writes all of `bytes`, flushes them to the
// disk and closes the file.
bool write_file_durably(const std::filesystem::path& path, std::span<const unsigned char> bytes);

// An exclusive lock on a lock file, held from acquire() until destruction
// (or the end of the process). Two holders never overlap, whether they are
// two processes or two threads of one.
class WriteLock {
 public:
  // Opens or creates `path` (never through a link) and waits up to
  // `wait_ms` for the lock; the result is not held when that fails.
  static WriteLock acquire(const std::filesystem::path& path, int wait_ms);
  WriteLock() = default;
  WriteLock(WriteLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  WriteLock& operator=(WriteLock&&) = delete;
  WriteLock(const WriteLock&) = delete;
  ~WriteLock();
  bool held() const { return handle_ != kNone; }

 private:
  static constexpr std::intptr_t kNone = -1;
  explicit WriteLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kNone;
};

// Renames `from` to `to`, replacing an existing `to` in one step.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

enum class RemoveResult { Removed, Missing, Failed };
RemoveResult remove_file(const std::filesystem::path& path);

// Protects the material for the current user. `folder` is the store's folder
// (where the Linux stand-in keeps its key). Returns nullopt on failure. The
// caller wipes the plaintext.
std::optional<std::vector<unsigned char>> protect(std::span<const unsigned char> plaintext,
                                                  const std::filesystem::path& folder);

// Unprotects `protected_bytes` into `plaintext` (memory owned by the caller,
// who wipes it). Any buffer of the system that held plaintext is zeroed
// before it is released. False on failure.
bool unprotect(std::span<const unsigned char> protected_bytes, const std::filesystem::path& folder,
               std::string& plaintext);

}  // namespace qor::session_store::platform
