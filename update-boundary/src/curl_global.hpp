/*
 * Shared libcurl setup for the manifest check and the installer download. curl_ready runs the
 * process-wide global initialisation once and reports whether it succeeded. apply_transport sets
 * the TLS verification, address-override and proxy options that both requests use, and callers
 * check curl_ready before creating any handle.
 */
#pragma once
// One process-wide libcurl initialisation, done before the first handle.
#include <curl/curl.h>

#include <string>

#include "qor/update/transport.hpp"

namespace qor::update::detail {

inline bool curl_ready() {
  // The function-local static runs the init once, even under concurrent first calls. A failure is
  // remembered and never retried.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// Applies the transport settings shared by the check and the download.
inline bool apply_transport(CURL* easy, const struct curl_slist* connect_to, const Transport& transport) {
  const std::string& ca_file = transport.ca_file;
  bool ok = curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (!ca_file.empty()) ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str()) == CURLE_OK;
  if (connect_to) ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to) == CURLE_OK;
  if (!transport.proxy.empty()) {
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROXY, transport.proxy.c_str()) == CURLE_OK;
  } else if (transport.no_proxy) {
    // An empty proxy string tells libcurl to use no proxy at all, including any proxy named in the
    // environment.
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK;
  }
  return ok;
}

}  // namespace qor::update::detail
