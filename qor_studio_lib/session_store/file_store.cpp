// The store file: resolving its path, reading, writing through a temporary
// file and an atomic rename, and clearing. The platform layer performs the
// system calls; the decisions and the limits live here.
#include <mutex>

#include "core/qa_context.hpp"
#include "session_store/platform.hpp"
#include "session_store/secure_memory.hpp"
#include "session_store/session_store.hpp"

namespace qor::session_store {
namespace {

std::mutex g_test_mutex;
std::optional<std::filesystem::path> g_folder_override;
std::function<bool()> g_before_replace;

std::optional<std::filesystem::path> local_data_folder() {
  {
    std::lock_guard lock(g_test_mutex);
    if (g_folder_override) return g_folder_override;
  }
  return platform::local_data_folder();
}

bool before_replace() {
  std::function<bool()> hook;
  {
    std::lock_guard lock(g_test_mutex);
    hook = g_before_replace;
  }
  return !hook || hook();
}

// Wipes a plaintext string when it goes out of scope.
struct Wipe {
  std::string& text;
  ~Wipe() { secure_zero(text); }
};

}  // namespace

PathOutcome resolve_store_path() {
  if (qor::qa::profile_present()) return {kOwnerStoreForbidden, {}};
  const auto folder = local_data_folder();
  if (!folder || folder->empty()) return {kStore, {}};
  return {{}, *folder / std::string(kAppIdentifier) / std::string(kStoreFileName)};
}

ReadOutcome read_file_store() {
  const auto resolved = resolve_store_path();
  if (!resolved.error.empty()) return {resolved.error, std::nullopt};
  const auto& path = resolved.path;

  const auto entry = platform::query_entry(path);
  if (entry.kind == platform::EntryKind::Missing) return {{}, std::nullopt};
  if (entry.kind != platform::EntryKind::Regular) return {kStore, std::nullopt};
  if (entry.size == 0 || entry.size > kMaxStoredBytes) return {kStore, std::nullopt};

  std::vector<unsigned char> protected_bytes;
  if (!platform::read_file(path, kMaxStoredBytes, protected_bytes) || protected_bytes.empty())
    return {kStore, std::nullopt};

  std::string plaintext;
  Wipe wipe{plaintext};
  if (!platform::unprotect(protected_bytes, path.parent_path(), plaintext)) return {kStore, std::nullopt};
  if (plaintext.empty() || plaintext.size() > kMaxMaterialBytes || !is_valid_utf8(plaintext))
    return {kStore, std::nullopt};
  return {{}, std::string(plaintext)};
}

std::string_view write_file_store(std::string& material) {
  Wipe wipe{material};
  if (material.empty() || material.size() > kMaxMaterialBytes) return kStore;
  const auto resolved = resolve_store_path();
  if (!resolved.error.empty()) return resolved.error;
  const auto& path = resolved.path;
  const auto folder = path.parent_path();

  const auto protected_bytes = platform::protect(
      std::span(reinterpret_cast<const unsigned char*>(material.data()), material.size()), folder);
  secure_zero(material);
  // A file that could not be read back is never written.
  if (!protected_bytes || protected_bytes->empty() || protected_bytes->size() > kMaxStoredBytes) return kStore;

  if (!platform::create_folders(folder)) return kStore;
  // Another copy of the program may be writing too: the temporary file is
  // ours alone until it has been renamed into place. The last rename wins.
  const auto lock = platform::WriteLock::acquire(folder / std::string(kLockFileName), kLockWaitMilliseconds);
  if (!lock.held()) return kStore;
  const auto temp = folder / std::string(kTempFileName);
  if (!platform::write_file_durably(temp, *protected_bytes)) return kStore;
  if (!before_replace()) return kStore;
  if (!platform::replace_file(temp, path)) return kStore;
  return {};
}

std::string_view clear_file_store() {
  const auto resolved = resolve_store_path();
  if (!resolved.error.empty()) return resolved.error;
  switch (platform::remove_file(resolved.path)) {
    case platform::RemoveResult::Removed:
    case platform::RemoveResult::Missing:
      return {};
    case platform::RemoveResult::Failed:
      break;
  }
  return kStore;
}

namespace testing {
void set_local_data_folder(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(g_test_mutex);
  g_folder_override = std::move(folder);
}
void set_before_replace_hook(std::function<bool()> hook) {
  std::lock_guard lock(g_test_mutex);
  g_before_replace = std::move(hook);
}
}  // namespace testing

}  // namespace qor::session_store
