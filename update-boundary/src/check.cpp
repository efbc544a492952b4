#include "qor/update/check.hpp"

#include <variant>

#include "curl_global.hpp"
#include "qor/json_input.hpp"

namespace qor::update {
namespace {

constexpr const char* kUserAgent = "qor-studio-updater/1";

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

struct Response {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  bool too_large = false;
};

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

Response fetch(const std::string& url, const CheckRequest& request) {
  Response r;
  if (!detail::curl_ready()) {
    r.code = CURLE_FAILED_INIT;
    return r;
  }
  CURL* e = curl_easy_init();
  if (!e) {
    r.code = CURLE_FAILED_INIT;
    return r;
  }
  curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
  curl_slist* connect_to = nullptr;
  for (const auto& entry : request.transport.connect_to) connect_to = curl_slist_append(connect_to, entry.c_str());
  bool ok = headers && detail::apply_transport(e, connect_to, request.transport.ca_file, request.transport.no_proxy);
  const char* protocols = request.allow_insecure_transport ? "http,https" : "https";
  ok = ok && curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK;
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
  if (r.code == CURLE_OK) curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_cleanup(e);
  curl_slist_free_all(headers);
  curl_slist_free_all(connect_to);
  return r;
}

}  // namespace

std::string expand_endpoint(std::string endpoint, const std::string& current_version) {
  const std::pair<std::string_view, std::string_view> markers[] = {
      {"{{current_version}}", current_version}, {"%7B%7Bcurrent_version%7D%7D", current_version},
      {"{{target}}", "windows"},                {"%7B%7Btarget%7D%7D", "windows"},
      {"{{arch}}", "x86_64"},                   {"%7B%7Barch%7D%7D", "x86_64"},
  };
  for (const auto& [from, to] : markers) replace_all(endpoint, from, to);
  return endpoint;
}

CheckOutcome check_for_release(const CheckRequest& request) {
  CheckOutcome out;
  auto fail = [&out](CheckOutcome::Kind kind, std::string message) {
    out.kind = kind;
    out.message = std::move(message);
    return out;
  };
  const auto current = parse_version(request.current_version);
  if (!current) return fail(CheckOutcome::Kind::setup_failure, "the current version is not a semantic version");
  if (request.endpoints.empty()) return fail(CheckOutcome::Kind::setup_failure, "no updater endpoint is configured");
  if (!request.allow_insecure_transport) {
    for (const auto& endpoint : request.endpoints) {
      if (endpoint.rfind("https://", 0) != 0) {
        return fail(CheckOutcome::Kind::setup_failure,
                    "The configured updater endpoint must use a secure protocol like `https`.");
      }
    }
  }

  out.diagnostics.push_back("checking for updates");
  std::optional<std::string> last_error;
  std::optional<Manifest> manifest;
  for (const auto& endpoint : request.endpoints) {
    const Response r = fetch(expand_endpoint(endpoint, request.current_version), request);
    if (r.code != CURLE_OK) {
      last_error = r.too_large ? std::string("the update response is too large") : curl_easy_strerror(r.code);
      out.diagnostics.push_back("failed to check for updates: " + *last_error);
      continue;
    }
    if (r.status == 204) {
      out.diagnostics.push_back("update endpoint returned 204 No Content");
      out.kind = CheckOutcome::Kind::nothing_newer;
      return out;
    }
    if (r.status < 200 || r.status > 299) {
      out.diagnostics.push_back("update endpoint did not respond with a successful status code");
      continue;
    }
    // Nesting is bounded: the manifest is kept whole with the release and
    // copied with it, so a deep one would overflow the stack later on.
    auto document = qor::json_input::parse(r.body);
    if (document.is_discarded()) {
      return fail(CheckOutcome::Kind::failure, "the update response is not JSON or is nested too deeply");
    }
    auto decoded = decode_manifest(document);
    if (auto* error = std::get_if<std::string>(&decoded)) {
      out.diagnostics.push_back("failed to deserialize update response: " + *error);
      last_error = *error;
      continue;
    }
    manifest = std::move(std::get<Manifest>(decoded));
    last_error.reset();
    break;
  }
  if (!manifest) {
    return fail(CheckOutcome::Kind::failure, last_error.value_or("every update endpoint answered unsuccessfully"));
  }
  auto selected = select_release(*manifest, *current);
  if (std::holds_alternative<NothingNewer>(selected)) {
    out.kind = CheckOutcome::Kind::nothing_newer;
    return out;
  }
  if (auto* f = std::get_if<Failure>(&selected)) {
    out.diagnostics.push_back("failed to check for updates: " + f->message);
    return fail(CheckOutcome::Kind::failure, f->message);
  }
  out.kind = CheckOutcome::Kind::release;
  out.release = std::move(std::get<Release>(selected));
  return out;
}

}  // namespace qor::update
