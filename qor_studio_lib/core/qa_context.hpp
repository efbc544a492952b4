#pragma once
// The process-wide QA context: written once at start-up, read everywhere.
//
// Unset before start-up, then either absent (normal mode) or the directory of
// an isolated QA profile. The shipped start-up refuses the QA switch, so a
// profile can only be present in tests (see qor::qa::testing).
#include <filesystem>
#include <optional>
#include <string_view>

namespace qor::qa {

inline constexpr std::string_view kSwitch = "--studio-isolated-qa";

inline constexpr std::string_view kModeMismatch = "qa_profile_mode_mismatch";
inline constexpr std::string_view kAlreadyInitialized = "qa_profile_already_initialized";

// Start-up step 1: walks every argument (the program path included). Returns
// an empty view on success, else the error word. Must run before any other
// thread exists.
std::string_view initialise(int argc, const char* const* argv);

// The QA profile's directory, or nullptr in normal mode (unset or absent).
const std::filesystem::path* profile_directory() noexcept;

inline bool profile_present() noexcept { return profile_directory() != nullptr; }

namespace testing {
// Test-only: sets the context as a QA run would (a directory) or back to
// absent/unset. Never called by the program itself.
void set_profile_directory(std::optional<std::filesystem::path> directory);
void reset();
}  // namespace testing

}  // namespace qor::qa
