// Linux stand-in for the store's file operations: the XDG data folder in
// place of the local application data folder, metadata through lstat, no
// link followed on open (O_NOFOLLOW), fsync before the rename and of the
// folder after it.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "session_store/platform.hpp"

namespace qor::session_store::platform {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_folder() {
  if (auto home = absolute_env("HOME")) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) != 0 || found == nullptr) return std::nullopt;
  if (pw.pw_dir == nullptr || pw.pw_dir[0] != '/') return std::nullopt;
  return std::filesystem::path(pw.pw_dir);
}

bool sync_folder(const std::filesystem::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  return ::fsync(fd.get()) == 0;
}

}  // namespace

std::optional<std::filesystem::path> local_data_folder() {
  // XDG: an unset, empty or relative XDG_DATA_HOME means ~/.local/share.
  if (auto data = absolute_env("XDG_DATA_HOME")) return data;
  if (auto home = home_folder()) return *home / ".local" / "share";
  return std::nullopt;
}

Entry query_entry(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {errno == ENOENT ? EntryKind::Missing : EntryKind::Error, 0};
  if (S_ISLNK(st.st_mode)) return {EntryKind::Link, 0};
  if (S_ISDIR(st.st_mode)) return {EntryKind::Directory, 0};
  if (!S_ISREG(st.st_mode)) return {EntryKind::Other, 0};
  return {EntryKind::Regular, static_cast<std::uint64_t>(st.st_size)};
}

bool read_file(const std::filesystem::path& path, std::size_t limit, std::vector<unsigned char>& out) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return false;
  // Read one byte past the limit to notice a file that grew meanwhile.
  out.assign(limit + 1, 0);
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return false;
  out.resize(got);
  return true;
}

bool create_folders(const std::filesystem::path& folder) {
  std::filesystem::path current;
  for (const auto& part : folder) {
    current /= part;
    if (current == current.root_path()) continue;
    if (::mkdir(current.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return false;
    struct stat st;
    if (::stat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

bool write_file_durably(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return false;
  return fd.close();
}

WriteLock WriteLock::acquire(const std::filesystem::path& path, int wait_ms) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return WriteLock();
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return WriteLock();
  }
  // flock locks belong to the open file, so threads of one process exclude
  // each other as processes do; the lock ends when the file is closed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return WriteLock();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WriteLock(fd);
}

WriteLock::~WriteLock() {
  if (held()) ::close(static_cast<int>(handle_));
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  // The rename itself is durable once the folder is synced; the new content
  // is already in place, so a failing folder sync is not reported.
  sync_folder(to.parent_path());
  return true;
}

RemoveResult remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0) return RemoveResult::Removed;
  return errno == ENOENT ? RemoveResult::Missing : RemoveResult::Failed;
}

}  // namespace qor::session_store::platform
