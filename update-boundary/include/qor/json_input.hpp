#pragma once
// JSON that comes from outside the program (a page's command message, a
// release manifest, an answer the shell decodes), read with a bound on its
// nesting. The parser itself copes with any depth, but copying, comparing or
// writing a value walks it recursively: a document nested a million levels
// deep would end the process on a stack overflow long after it was accepted.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qor::json_input {

// The deepest nesting of arrays and objects an outside document may have.
// Every document the program reads from outside needs three levels or fewer.
inline constexpr std::size_t kMaxDepth = 64;

// True when no array or object in `text` lies more than `limit` levels deep
// (`[]` is one level; brackets inside strings do not count). Linear in the
// text, stops at the first level too deep, needs no stack. For valid JSON it
// agrees with the parsed document's depth; invalid text is left to the parser.
constexpr bool nesting_within(std::string_view text, std::size_t limit = kMaxDepth) noexcept {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

// Parses `text` as one JSON document. The result is discarded (`is_discarded()`)
// when the text is not JSON or nests deeper than `limit`; it never throws.
template <typename Json = nlohmann::json>
Json parse(std::string_view text, std::size_t limit = kMaxDepth) {
  if (!nesting_within(text, limit)) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, false);
}

}  // namespace qor::json_input
