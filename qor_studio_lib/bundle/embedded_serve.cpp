/*
 * Binds the app scheme to the table generated from the UI build; serve_from does all request
 * handling.
 */
#include "bundle/app_scheme.hpp"
#include "bundle/asset_table.hpp"

namespace qor::bundle {

Response serve(const Request& request, std::string_view html_policy) {
  return serve_from(embedded_assets(), request, html_policy);
}

}  // namespace qor::bundle
