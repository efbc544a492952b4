// Windows file operations of the store: the LocalAppData known folder,
// metadata of the entry itself (FILE_FLAG_OPEN_REPARSE_POINT; a reparse
// point with the name-surrogate bit is a link), a temporary file flushed
// with FlushFileBuffers and renamed over the store file with MoveFileExW.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "session_store/platform.hpp"

namespace qor::session_store::platform {
namespace {

// Owns one Win32 handle. Both nullptr and INVALID_HANDLE_VALUE count as "no handle", and copying
// is deleted so the handle is closed at most once.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  // Lets write_file_durably report a failed CloseHandle. h_ is marked invalid first, so the
  // destructor does not close the handle a second time.
  bool close() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

// A missing parent folder also counts as missing, so query_entry reports Missing in both cases
// rather than Error.
bool not_found(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

std::optional<std::filesystem::path> local_data_folder() {
  PWSTR folder = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  std::optional<std::filesystem::path> out;
  // A failed call, a null result or an empty path all yield nullopt. CoTaskMemFree is still called
  // on every path.
  if (SUCCEEDED(hr) && folder != nullptr && folder[0] != L'\0') out = std::filesystem::path(folder);
  CoTaskMemFree(folder);
  return out;
}

// Example: REPARSE_POINT|DIRECTORY with a tag that is not a name surrogate gives Directory.
// ARCHIVE with a surrogate tag gives Regular, because the tag is ignored without the reparse-point
// bit.
EntryKind classify_entry(std::uint32_t attributes, std::uint32_t reparse_tag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparse_tag)) return EntryKind::Link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
  return EntryKind::Regular;
}

Entry query_entry(const std::filesystem::path& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens the entry itself rather than a link's target.
  // BACKUP_SEMANTICS allows directories to be opened. Full sharing lets this query run beside
  // other openers.
  Handle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return {not_found(GetLastError()) ? EntryKind::Missing : EntryKind::Error, 0};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag)) return {EntryKind::Error, 0};
  const EntryKind kind = classify_entry(tag.FileAttributes, tag.ReparseTag);
  // Only regular files report a size; links and directories get 0.
  if (kind != EntryKind::Regular) return {kind, 0};
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h.get(), &size) || size.QuadPart < 0) return {EntryKind::Error, 0};
  return {EntryKind::Regular, static_cast<std::uint64_t>(size.QuadPart)};
}

bool read_file(const std::filesystem::path& path, std::size_t limit, std::vector<unsigned char>& out) {
  // FILE_SHARE_DELETE: a reader never makes another program's rename fail.
  Handle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return false;
  LARGE_INTEGER size{};
  // A file already larger than limit is refused before any read.
  if (!GetFileSizeEx(h.get(), &size) || size.QuadPart < 0 || static_cast<std::uint64_t>(size.QuadPart) > limit)
    return false;
  // Read one byte past the limit to notice a file that grew meanwhile.
  out.assign(limit + 1, 0);
  std::size_t got = 0;
  while (got < out.size()) {
    DWORD n = 0;
    if (!ReadFile(h.get(), out.data() + got, static_cast<DWORD>(out.size() - got), &n, nullptr)) return false;
    // A read of zero bytes is end of file. Example with limit 10: the buffer holds 11 bytes, and
    // if all 11 fill, the file grew and the read fails.
    if (n == 0) break;
    got += n;
  }
  if (got > limit) return false;
  out.resize(got);
  return true;
}

bool create_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  // After create_directories, the final name must really be a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool write_file_durably(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
  // Share mode 0 keeps other handles off the file while it is written. CREATE_ALWAYS truncates any
  // leftover file.
  Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    // Writes go in chunks of at most 1 MiB so each size fits in a DWORD. A write of zero bytes
    // counts as failure, so the loop cannot spin forever.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!WriteFile(h.get(), bytes.data() + done, chunk, &n, nullptr) || n == 0) return false;
    done += n;
  }
  // Flushing before close means the bytes are on disk before the caller renames the file into
  // place.
  if (!FlushFileBuffers(h.get())) return false;
  return h.close();
}

WriteLock WriteLock::acquire(const std::filesystem::path& path, int wait_ms) {
  // The lock file is created if missing but not followed if it is a link. Anything other than a
  // regular file is refused.
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return WriteLock();
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
      classify_entry(tag.FileAttributes, tag.ReparseTag) != EntryKind::Regular) {
    CloseHandle(h);
    return WriteLock();
  }
  // Byte-range locks belong to the handle: threads of one process exclude
  // each other as processes do; closing the handle releases the lock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    OVERLAPPED at{};
    // The lock covers a single byte at offset 0 and is polled every 2 ms until wait_ms has passed.
    // With a wait_ms of 0 there is exactly one attempt.
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
    const DWORD error = GetLastError();
    if ((error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) || std::chrono::steady_clock::now() >= deadline) {
      CloseHandle(h);
      return WriteLock();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The handle is stored as an integer, and the destructor closes it, which releases the lock.
  return WriteLock(reinterpret_cast<std::intptr_t>(h));
}

WriteLock::~WriteLock() {
  if (held()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // A reader may hold the old file open for a moment (it shares deletion, but
  // the name stays taken until it closes): try again briefly.
  for (int attempt = 0;; ++attempt) {
    // Up to 51 attempts are made 2 ms apart, about 100 ms in total, and only while the error looks
    // like a reader holding the name.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 50) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

RemoveResult remove_file(const std::filesystem::path& path) {
  if (DeleteFileW(path.c_str())) return RemoveResult::Removed;
  // A file that is already absent reports Missing, which is kept distinct from Failed.
  return not_found(GetLastError()) ? RemoveResult::Missing : RemoveResult::Failed;
}

}  // namespace qor::session_store::platform
