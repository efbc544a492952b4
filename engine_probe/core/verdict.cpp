/*
 * Turns the runtime-version query's raw answer into the probe's verdict, its JSON line and its
 * exit status. version_text scans a bounded UTF-16 buffer for its terminator and hands the units
 * before it to utf16_to_utf8, which encodes them and turns unpaired surrogates into U+FFFD. judge
 * keeps that text as the version only when it is all digits and dots, and calls the runtime
 * available only for a non-negative status with a real version. verdict_line writes the version
 * unescaped, which works because judge has already limited it to digits and dots.
 */
#include "core/verdict.hpp"

#include <algorithm>

namespace qor::engine_probe {

namespace {

// Picks the length by range: below 0x80 one byte, below 0x800 two, below 0x10000 three, otherwise
// four. For example, U+FFFD becomes EF BF BD. A surrogate pair yields at most 0x10FFFF, so four
// bytes always suffice.
void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Empty text also passes, so judge tests for emptiness separately.
bool digits_and_dots_only(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view units)
{
    constexpr char32_t kReplacement = 0xFFFD;
    std::string out;
    // Each unit yields at least one byte, so the unit count is a lower bound on the output size.
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (is_high_surrogate(u)) {
            if (i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
                // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                    (static_cast<char32_t>(units[i + 1]) - 0xDC00);
                append_utf8(out, cp);
                // Skips the low half, which has just been consumed.
                ++i;
            } else {
                append_utf8(out, kReplacement);
            }
        } else if (is_low_surrogate(u)) {
            append_utf8(out, kReplacement);
        } else {
            // This is reached only for units outside D800 to DFFF, so a surrogate is never encoded
            // on its own.
            append_utf8(out, u);
        }
    }
    return out;
}

std::string version_text(const char16_t* units, std::size_t limit)
{
    if (units == nullptr) {
        return {};
    }
    // Reads at most `limit` units, so the buffer must hold that many units or a NUL before them.
    for (std::size_t n = 0; n < limit; ++n) {
        if (units[n] == u'\0') {
            return utf16_to_utf8(std::u16string_view(units, n));
        }
    }
    return {};
}

Verdict judge(std::int32_t status, std::string_view text)
{
    const bool well_formed = digits_and_dots_only(text);
    Verdict verdict;
    verdict.status = status;
    verdict.available = status >= 0 && !text.empty() && text != "0.0.0.0" && well_formed;
    if (well_formed) {
        verdict.version = std::string(text);
    }
    return verdict;
}

std::string verdict_line(const Verdict& verdict)
{
    std::string line = "{\"available\":";
    line += verdict.available ? "true" : "false";
    line += ",\"hresult\":";
    line += std::to_string(verdict.status);
    // No escaping is needed: judge stores only digits and dots, or nothing.
    line += ",\"version\":\"";
    line += verdict.version;
    line += "\"}\n";
    return line;
}

int exit_status(const Verdict& verdict)
{
    return verdict.available ? kExitAvailable : kExitUnavailable;
}

}  // namespace qor::engine_probe
