// libFuzzer target: the store's UTF-8 check against GLib's validator, which
// agrees on every input without NUL bytes (GLib refuses those).
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "session_store/secure_memory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string_view::npos) return 0;
  const bool ours = qor::session_store::is_valid_utf8(text);
  const bool glib = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) == TRUE;
  if (ours != glib) std::abort();
  return 0;
}
