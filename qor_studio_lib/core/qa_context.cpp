#include "qa_context.hpp"

#include <string_view>

namespace qor::qa {
namespace {

enum class Mode { Unset, Absent, Profile };

// Written once on the main thread before any other thread exists; read
// without locking afterwards.
Mode g_mode = Mode::Unset;
std::filesystem::path g_directory;

}  // namespace

std::string_view initialise(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) {
    if (argv[i] != nullptr && std::string_view(argv[i]) == kSwitch) return kModeMismatch;
  }
  if (g_mode != Mode::Unset) return kAlreadyInitialized;
  g_mode = Mode::Absent;
  return {};
}

const std::filesystem::path* profile_directory() noexcept {
  return g_mode == Mode::Profile ? &g_directory : nullptr;
}

namespace testing {
void set_profile_directory(std::optional<std::filesystem::path> directory) {
  if (directory) {
    g_directory = std::move(*directory);
    g_mode = Mode::Profile;
  } else {
    g_directory.clear();
    g_mode = Mode::Absent;
  }
}
void reset() {
  g_directory.clear();
  g_mode = Mode::Unset;
}
}  // namespace testing

}  // namespace qor::qa
