// The update check's request on libcurl.
#include "curl_global.hpp"
#include "http_fetch.hpp"

namespace qor::update::detail {
namespace {

constexpr const char* kUserAgent = "qor-studio-updater/1";

// Collects one transfer's outcome. on_body fills body and sets too_large, and fetch_manifest
// copies the rest into the ManifestResponse.
struct Response {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  bool too_large = false;
};

// This is the libcurl write callback. Returning 0 instead of n makes libcurl abort the transfer
// with a write error, so a body that would grow past kMaxManifestBytes stops the request. For
// example, if the limit were 64 with 60 bytes stored, a 10-byte chunk is refused whole and nothing
// of it is kept.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& r = *static_cast<Response*>(user);
  const size_t n = size * count;
  if (r.body.size() + n > kMaxManifestBytes) {
    r.too_large = true;
    return 0;
  }
  r.body.append(data, n);
  return n;
}

}  // namespace

ManifestResponse fetch_manifest(const std::string& url, const CheckRequest& request) {
  ManifestResponse out;
  Response r;
  // If curl_ready reports that global initialisation failed, no handle is created and the error
  // reads as a failed init.
  CURL* e = curl_ready() ? curl_easy_init() : nullptr;
  if (!e) {
    out.error = curl_easy_strerror(CURLE_FAILED_INIT);
    return out;
  }
  curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
  curl_slist* connect_to = nullptr;
  for (const auto& entry : request.transport.connect_to) connect_to = curl_slist_append(connect_to, entry.c_str());
  // Each later setopt runs only while ok holds. The first failing option therefore skips the rest
  // and the perform, and r.code becomes CURLE_FAILED_INIT.
  bool ok = headers && apply_transport(e, connect_to, request.transport);
  const char* protocols = request.allow_insecure_transport ? "http,https" : "https";
  ok = ok && curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK;
  // Redirects get the same protocol set, so unless insecure transport is allowed a redirect cannot
  // leave https.
  ok = ok && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_WRITEDATA, &r) == CURLE_OK;
  r.code = ok ? curl_easy_perform(e) : CURLE_FAILED_INIT;
  // The status is read only after a successful perform; otherwise it stays 0.
  if (r.code == CURLE_OK) curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_cleanup(e);
  // The header lists are freed only after cleanup, because libcurl keeps using them until the
  // handle is gone.
  curl_slist_free_all(headers);
  curl_slist_free_all(connect_to);

  out.ok = r.code == CURLE_OK;
  // ok means only that the transport finished. An HTTP error status still gives ok with that
  // status. A refused oversized body reports its own reason instead of libcurl's generic write
  // error.
  if (!out.ok) out.error = r.too_large ? std::string("the update response is too large") : curl_easy_strerror(r.code);
  out.status = r.status;
  out.body = std::move(r.body);
  return out;
}

}  // namespace qor::update::detail
