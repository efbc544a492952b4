#pragma once
// Content types of bundle files: signature sniffing first, then the
// extension table.
#include <string_view>

namespace qor::bundle {

// The type named by a recognised file signature at the start of `bytes`, or
// an empty view.
std::string_view sniff_content_type(std::string_view bytes);

// The type for the text after the last "." of `path` (the whole path when it
// has none); "text/html" when the extension has no rule.
std::string_view extension_content_type(std::string_view path);

// Sniffing (never for ".svg" paths; a sniffed "text/plain" counts as
// nothing), else the extension table.
std::string_view content_type_for(std::string_view path, std::string_view bytes);

}  // namespace qor::bundle
