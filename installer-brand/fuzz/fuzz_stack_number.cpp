// libFuzzer target: installer stack text read as a number.
#include "core/brand_rules.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const int string_size = data[0];
    ++data;
    --size;
    // The entry's text buffer is string_size units long, as on the stack.
    std::vector<char16_t> text(static_cast<std::size_t>(string_size) + 1, u'\0');
    std::memcpy(text.data(), data, std::min(size / 2, static_cast<std::size_t>(string_size)) * 2);
    const std::uint32_t value = qor::brand::parse_stack_number(text.data(), string_size);

    // A non-zero result must come from plain decimal digits that were
    // terminated in time and spell exactly that value.
    if (value != 0) {
        std::uint64_t check = 0;
        int i = 0;
        for (; i < string_size && text[static_cast<std::size_t>(i)] != u'\0'; ++i) {
            const char16_t c = text[static_cast<std::size_t>(i)];
            if (c < u'0' || c > u'9') {
                std::abort();
            }
            check = check * 10 + static_cast<std::uint64_t>(c - u'0');
        }
        if (i >= string_size || check != value) {
            std::abort();
        }
    }
    return 0;
}
