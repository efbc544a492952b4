/*
 * Picks a Content-Type for a bundle file. content_type_for sniffs the bytes unless the path ends
 * in ".svg". Sniffing tries a fixed table of leading signatures in order, then four container
 * sniffers. Only when nothing matches does it use the extension table, whose fallback is
 * "text/html". Every returned view points at a string literal, so it stays valid for the whole
 * program.
 */
#include "bundle/content_type.hpp"

#include <array>

namespace qor::bundle {

namespace {

using namespace std::string_view_literals;

// The length check comes before substr, so short input simply fails to match instead of throwing.
// For example, three bytes never match a four-byte magic at offset 0.
bool has_at(std::string_view bytes, std::size_t offset, std::string_view magic) {
  return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

struct Signature {
  std::size_t offset;
  std::string_view magic;
  std::string_view type;
};

// Plain leading signatures, checked in order.
constexpr std::array kSignatures{
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv},
    Signature{0, "\xFF\xD8\xFF"sv, "image/jpeg"sv},
    Signature{0, "GIF87a"sv, "image/gif"sv},
    Signature{0, "GIF89a"sv, "image/gif"sv},
    Signature{0, "II*\0"sv, "image/tiff"sv},
    Signature{0, "MM\0*"sv, "image/tiff"sv},
    Signature{0, "\0\0\1\0"sv, "image/vnd.microsoft.icon"sv},
    Signature{0, "\0asm"sv, "application/wasm"sv},
    Signature{0, "wOFF"sv, "font/woff"sv},
    Signature{0, "wOF2"sv, "font/woff2"sv},
    Signature{0, "\0\1\0\0\0"sv, "font/ttf"sv},
    Signature{0, "OTTO"sv, "font/otf"sv},
    Signature{0, "%PDF-"sv, "application/pdf"sv},
    Signature{0, "OggS"sv, "audio/ogg"sv},
    Signature{0, "fLaC"sv, "audio/x-flac"sv},
    Signature{0, "ID3"sv, "audio/mpeg"sv},
    Signature{0, "PK\3\4"sv, "application/zip"sv},
    Signature{0, "\x1F\x8B\x08"sv, "application/gzip"sv},
};

// ISO base media files: "ftyp" box at offset 4, major brand at offset 8.
std::string_view sniff_iso_media(std::string_view bytes) {
  // "ftyp" at offset 4 needs only 8 bytes, so the extra size check makes sure the four brand bytes
  // exist. A brand not listed below still counts as "video/mp4".
  if (!has_at(bytes, 4, "ftyp") || bytes.size() < 12) return {};
  const std::string_view brand = bytes.substr(8, 4);
  if (brand == "avif" || brand == "avis") return "image/avif";
  if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1") return "image/heif";
  if (brand == "qt  ") return "video/quicktime";
  if (brand == "M4A " || brand == "M4B ") return "audio/mp4";
  // Any brand beginning "3g", such as "3gp4", maps to 3GPP.
  if (brand.starts_with("3g")) return "video/3gpp";
  return "video/mp4";
}

// RIFF containers: the form type at offset 8.
std::string_view sniff_riff(std::string_view bytes) {
  // A RIFF file with an unlisted form type returns empty, so the remaining sniffers still get a
  // turn.
  if (!has_at(bytes, 0, "RIFF")) return {};
  if (has_at(bytes, 8, "WEBP")) return "image/webp";
  if (has_at(bytes, 8, "WAVE")) return "audio/x-wav";
  if (has_at(bytes, 8, "AVI ")) return "video/x-msvideo";
  return {};
}

// EBML (Matroska, WebM): the doc type decides.
std::string_view sniff_ebml(std::string_view bytes) {
  if (!has_at(bytes, 0, "\x1A\x45\xDF\xA3")) return {};
  // substr clamps to the available length, so only the first 64 bytes, or fewer, are searched for
  // the doc type.
  const std::string_view head = bytes.substr(0, 64);
  if (head.find("webm") != std::string_view::npos) return "video/webm";
  return "video/x-matroska";
}

// "BM", then a file size, then four reserved zero bytes.
std::string_view sniff_bmp(std::string_view bytes) {
  // The file must have at least 26 bytes, and the reserved field must be zero, before it counts as
  // a bitmap.
  if (bytes.size() >= 26 && has_at(bytes, 0, "BM") && has_at(bytes, 6, "\0\0\0\0"sv)) return "image/bmp";
  return {};
}

}  // namespace

std::string_view sniff_content_type(std::string_view bytes) {
  // The fixed table is tried before any container sniffer, and within each group the first match
  // wins, so order decides overlapping signatures.
  for (const Signature& s : kSignatures) {
    if (has_at(bytes, s.offset, s.magic)) return s.type;
  }
  for (auto sniffer : {sniff_iso_media, sniff_riff, sniff_ebml, sniff_bmp}) {
    if (const std::string_view type = sniffer(bytes); !type.empty()) return type;
  }
  return {};
}

std::string_view extension_content_type(std::string_view path) {
  // Only the text after the last dot counts. "/a/b.min.js" gives "js". "/v1.2/readme" gives
  // "2/readme", which has no rule, so it becomes "text/html". A dotless path such as "/LICENSE" is
  // compared whole and also falls back to "text/html".
  const auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Rule {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array kRules{
      Rule{"js", "text/javascript"},        Rule{"mjs", "text/javascript"},
      Rule{"css", "text/css"},              Rule{"less", "text/css"},
      Rule{"sass", "text/css"},             Rule{"styl", "text/css"},
      Rule{"html", "text/html"},            Rule{"json", "application/json"},
      Rule{"jsonld", "application/ld+json"}, Rule{"svg", "image/svg+xml"},
      Rule{"ico", "image/vnd.microsoft.icon"}, Rule{"mp4", "video/mp4"},
      Rule{"csv", "text/csv"},              Rule{"rtf", "application/rtf"},
      Rule{"txt", "text/plain"},            Rule{"bin", "application/octet-stream"},
  };
  for (const Rule& rule : kRules) {
    // The match is case-sensitive, so "APP.JS" gets the "text/html" fallback.
    if (rule.ext == ext) return rule.type;
  }
  return "text/html";
}

std::string_view content_type_for(std::string_view path, std::string_view bytes) {
  // ".svg" paths skip sniffing and go straight to the table, which maps "svg" to "image/svg+xml".
  if (!path.ends_with(".svg")) {
    const std::string_view sniffed = sniff_content_type(bytes);
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  return extension_content_type(path);
}

}  // namespace qor::bundle
