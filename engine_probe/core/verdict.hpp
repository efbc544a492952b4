// The probe's judgement: from the runtime-version query's answer to the
// verdict line and the exit status. Portable; no OS calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qor::engine_probe {

// The version string is looked at only up to this many UTF-16 units: its
// terminator must be among them, otherwise the string counts as empty.
inline constexpr std::size_t kVersionUnitLimit = 512;

// Status reported when no runtime (or no loader) is found:
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
inline constexpr std::int32_t kStatusNotFound = static_cast<std::int32_t>(0x80070002u);

// Exit statuses of the program.
inline constexpr int kExitAvailable = 0;
inline constexpr int kExitUnavailable = 2;

// UTF-16 to UTF-8; every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

// The text of a version buffer returned by the query: the units before the
// terminating NUL when it lies within the first `limit` units, converted to
// UTF-8; the empty text when there is no terminator among them.
std::string version_text(const char16_t* units, std::size_t limit = kVersionUnitLimit);

struct Verdict {
    bool available = false;
    std::int32_t status = 0;
    std::string version;  // printed version: digits and dots only, or empty
};

// Judges a status code and the version text (empty when the query gave none).
Verdict judge(std::int32_t status, std::string_view text);

// {"available":<bool>,"hresult":<signed decimal>,"version":"<version>"} + LF
std::string verdict_line(const Verdict& verdict);

int exit_status(const Verdict& verdict);

}  // namespace qor::engine_probe
