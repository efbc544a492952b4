/*
 * Splits app-scheme addresses into parts and maps request paths to table entries. resolve strips
 * one trailing slash and percent-decodes the path. It then tries the exact key, the ".html"
 * variant and the "/index.html" variant before falling back to "/index.html". So any unknown path
 * gets the index page whenever the table has one.
 */
#include "bundle/resolve.hpp"

#include "bundle/asset_table.hpp"

namespace qor::bundle {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

}  // namespace

UriParts split_uri(std::string_view uri) {
  UriParts parts;
  std::string_view rest = uri;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  // A scheme needs at least one character before the colon, and all of them must be scheme
  // characters. "qor:/x" gives scheme "qor", path "/x" and no authority. "/a:b" keeps everything
  // in the path, because '/' is not a scheme character.
  if (const auto colon = rest.find(':'); colon != std::string_view::npos && colon > 0) {
    const std::string_view scheme = rest.substr(0, colon);
    bool valid = true;
    for (char c : scheme) valid = valid && is_scheme_char(c);
    if (valid) {
      parts.scheme = scheme;
      rest.remove_prefix(colon + 1);
    }
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?");
    parts.authority = rest.substr(0, end);
    parts.has_authority = true;
    rest.remove_prefix(parts.authority.size());
  }
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    parts.query = rest.substr(q + 1);
    parts.has_query = true;
    rest = rest.substr(0, q);
  }
  parts.path = rest;
  return parts;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // `i + 2 < size` requires both hex digits to exist: "%41" has size 3 and decodes, while a
    // trailing "%4" stays literal. Each escape turns three bytes into one, so output is never
    // longer than input. For example, "worker%2Ejs" becomes "worker.js".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

const Entry* resolve(const AssetTable& table, std::string_view request_path) {
  // Only one slash is removed, and only before decoding. "/docs//" becomes "/docs/", and an
  // encoded "%2F" at the end is not stripped.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  // A bare "/" is emptied by the strip above and therefore lands on "/index.html".
  if (path.empty()) path = "/index.html";
  if (const Entry* e = table.find(path)) return e;
  if (const Entry* e = table.find(path + ".html")) return e;
  if (const Entry* e = table.find(path + "/index.html")) return e;
  return table.find("/index.html");
}

}  // namespace qor::bundle
