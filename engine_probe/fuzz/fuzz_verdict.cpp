// libFuzzer target: a status code and an arbitrary UTF-16 buffer, as a
// loader might return them, through the whole judgement.
#include "core/verdict.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Strict UTF-8 check: no surrogates, no overlong forms, nothing past U+10FFFF.
bool valid_utf8(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            return false;
        }
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        const char32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < min[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qor::engine_probe;
    if (size < 4) {
        return 0;
    }
    std::int32_t status = 0;
    std::memcpy(&status, data, 4);
    data += 4;
    size -= 4;

    // The buffer as the loader hands it over; at least the unit limit long so
    // that a missing terminator is read only within it.
    std::vector<char16_t> units(size / 2);
    if (!units.empty()) {
        std::memcpy(units.data(), data, units.size() * 2);
    }
    if (units.size() < kVersionUnitLimit) {
        units.resize(kVersionUnitLimit, u'9');
    }
    const std::string text = version_text(units.data());
    if (!valid_utf8(text)) {
        std::abort();
    }
    const Verdict v = judge(status, text);
    for (char c : v.version) {
        if (!((c >= '0' && c <= '9') || c == '.')) {
            std::abort();
        }
    }
    if (v.available && (status < 0 || v.version.empty() || v.version == "0.0.0.0")) {
        std::abort();
    }
    const std::string line = verdict_line(v);
    if (line.rfind("{\"available\":", 0) != 0 || line.size() < 3 || line.substr(line.size() - 3) != "\"}\n" ||
        line.find('\n') != line.size() - 1) {
        std::abort();
    }
    return 0;
}
