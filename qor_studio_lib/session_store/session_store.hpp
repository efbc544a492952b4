#pragma once
// The remembered-session store: one small per-user file holding the UI's
// sign-in material, protected under the current user's credentials (DPAPI
// on Windows; libsodium under a per-user key file on Linux), or, while a QA
// profile is present, an in-memory slot that never touches the file.
//
// The shell treats the material as opaque UTF-8 text of 1 to 32,768 bytes.
// Every failure of the file path is the word "store"; the in-memory slot
// fails with "qa_session".
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qor::session_store {

inline constexpr std::string_view kStore = "store";
inline constexpr std::string_view kQaSession = "qa_session";
inline constexpr std::string_view kOwnerStoreForbidden = "qa_owner_store_forbidden";

inline constexpr std::string_view kAppIdentifier = "ru.qorstudio.desktop";
inline constexpr std::string_view kStoreFileName = "remembered-session.dpapi";
inline constexpr std::string_view kTempFileName = "remembered-session.tmp";
// Held exclusively by a write from creating the temporary file to its rename,
// so copies of the program running at once never share a half-written file.
inline constexpr std::string_view kLockFileName = "remembered-session.lock";
// How long a write waits for another program's write to finish.
inline constexpr int kLockWaitMilliseconds = 5000;

// Limits of the material (plaintext bytes).
inline constexpr std::size_t kMaxMaterialBytes = 32768;
// Limit of the stored file: the largest material plus room for what the
// protection adds (DPAPI's header, salt, padding and MAC; the nonce and tag
// on Linux), so that every material that can be written can be read back.
inline constexpr std::size_t kProtectionAllowance = 4096;
inline constexpr std::size_t kMaxStoredBytes = kMaxMaterialBytes + kProtectionAllowance;

// The outcome of a store operation: `error` is empty on success.
struct ReadOutcome {
  std::string_view error;
  std::optional<std::string> material;  // nullopt: nothing stored
};

// The store file's path: the per-user local data folder, the application
// identifier, "remembered-session.dpapi". `error` is "qa_owner_store_forbidden"
// while a QA profile is present and "store" when the folder is unavailable.
struct PathOutcome {
  std::string_view error;
  std::filesystem::path path;
};
PathOutcome resolve_store_path();

// The file path of the store (callers apply the caller check and the QA
// routing first; see commands.cpp).
ReadOutcome read_file_store();
// Wipes `material` once it has been protected, whether that worked or not.
std::string_view write_file_store(std::string& material);
std::string_view clear_file_store();

// The QA session slot: process-wide, lock-protected, lost at exit. A failure
// while its lock is held leaves it unusable ("qa_session") from then on.
ReadOutcome read_qa_slot();
std::string_view write_qa_slot(std::string_view material);
std::string_view clear_qa_slot();

namespace testing {
// Replaces the per-user local data folder (nullopt: the system's again).
void set_local_data_folder(std::optional<std::filesystem::path> folder);
// Runs between the complete temporary file and the rename; returning false
// stops the write there with "store", as if the process had died.
void set_before_replace_hook(std::function<bool()> hook);
// Runs inside the QA slot's lock; a throwing fault makes the slot unusable.
void set_qa_slot_fault(std::function<void()> fault);
// Empties the QA slot and makes it usable again.
void reset_qa_slot();
}  // namespace testing

}  // namespace qor::session_store
