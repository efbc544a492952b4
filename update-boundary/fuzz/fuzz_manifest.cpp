// Hostile manifests: JSON decoding, version comparison, the download URL
// rule and the declared size must never crash, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "qor/json_input.hpp"
#include "qor/update/manifest.hpp"
#include "qor/update/url_rule.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const auto current = *qor::update::parse_version("0.1.32");

  // The raw text as an address, a version and a date.
  (void)qor::update::download_url_allowed(text, "app.qorstudio.ru");
  if (auto v = qor::update::parse_version(text)) {
    auto again = qor::update::parse_version(v->to_string());
    if (!again || qor::update::compare_precedence(*v, *again) != 0) __builtin_trap();
  }
  (void)qor::update::rfc3339_error(text);

  // Read as the update check reads an answer; the release keeps a copy.
  const auto document = qor::json_input::parse(text);
  if (document.is_discarded()) return 0;
  const nlohmann::json kept = document;
  if (kept != document) __builtin_trap();
  auto decoded = qor::update::decode_manifest(document);
  if (auto* manifest = std::get_if<qor::update::Manifest>(&decoded)) {
    auto selected = qor::update::select_release(*manifest, current);
    if (auto* release = std::get_if<qor::update::Release>(&selected)) {
      const auto address = qor::update::allowed_download_address(release->url, "app.qorstudio.ru");
      // An allowed address is allowed again in its canonical form.
      if (address && !qor::update::download_url_allowed(*address, "app.qorstudio.ru")) __builtin_trap();
      (void)qor::update::declared_size(release->raw);
    }
  }
  (void)qor::update::declared_size(document);
  return 0;
}
