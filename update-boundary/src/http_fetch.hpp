#pragma once
// The update check's one request, provided by the platform's transport.
#include <string>

#include "qor/update/check.hpp"

namespace qor::update::detail {

struct ManifestResponse {
  bool ok = false;       // a response arrived (any status)
  std::string error;     // the transport's reason when not
  long status = 0;
  std::string body;      // at most kMaxManifestBytes
};

// GET `url` with "Accept: application/json", redirects followed (at most 10,
// never from https to http), bounded by the request's time-out.
ManifestResponse fetch_manifest(const std::string& url, const CheckRequest& request);

}  // namespace qor::update::detail
