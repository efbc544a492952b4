#pragma once
// Wiping secrets and checking text, shared by the store and its platform code.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qor::session_store {

// Overwrites `size` bytes at `data` with zeros; never optimised away.
void secure_zero(void* data, std::size_t size) noexcept;

inline void secure_zero(std::string& text) noexcept { secure_zero(text.data(), text.size()); }
inline void secure_zero(std::vector<unsigned char>& bytes) noexcept { secure_zero(bytes.data(), bytes.size()); }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace qor::session_store
