#pragma once
// Request addresses of the app scheme and their resolution to table entries.
#include <string>
#include <string_view>

namespace qor::bundle {

class AssetTable;
struct Entry;

// The parts of an address "scheme://authority/path?query#fragment". Absent
// parts are empty; `has_query` tells "…?" (empty query) from no query.
struct UriParts {
  std::string_view scheme;
  std::string_view authority;
  std::string_view path;
  std::string_view query;
  bool has_authority = false;
  bool has_query = false;
};

UriParts split_uri(std::string_view uri);

// Decodes "%XX" escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The entry that answers a request path: one trailing "/" removed, then
// percent-decoded; empty means "/index.html"; then the path itself, the path
// plus ".html", the path plus "/index.html", and "/index.html" are tried in
// that order. nullptr only when the table has no "/index.html".
const Entry* resolve(const AssetTable& table, std::string_view request_path);

}  // namespace qor::bundle
