// The update check's request on WinHTTP.
#include "../http_fetch.hpp"
#include "winhttp_get.hpp"

namespace qor::update::detail {

// One deadline covers the whole exchange, and up to ten redirects are followed. ok is set only
// when the body ends, whatever the status; status is returned for the caller to judge.
ManifestResponse fetch_manifest(const std::string& url, const CheckRequest& request) {
  ManifestResponse out;
  win::GetSpec spec;
  spec.url = url;
  spec.headers = L"Accept: application/json\r\n";
  spec.user_agent = L"qor-studio-updater/1";
  spec.allow_http = request.allow_insecure_transport;
  spec.max_redirects = 10;
  spec.connect_timeout = request.timeout;
  spec.io_timeout = request.timeout;
  spec.transport = request.transport;
  const auto deadline = win::Clock::now() + request.timeout;

  win::HttpGet get(std::move(spec));
  using Step = win::HttpGet::Step;
  while (true) {
    switch (get.next(deadline)) {
      case Step::woken:
        break;
      case Step::idle:
        out.error = "the request timed out";
        return out;
      case Step::head:
        out.status = get.status();
        // The runner waits for this call before reading any body.
        get.read_body();
        break;
      case Step::chunk: {
        const auto piece = get.take_chunk();
        // Checked before appending, so the body never passes kMaxManifestBytes.
        if (out.body.size() + piece.size() > kMaxManifestBytes) {
          out.error = "the update response is too large";
          return out;
        }
        out.body.append(piece.begin(), piece.end());
        break;
      }
      case Step::end:
        out.ok = true;
        return out;
      case Step::failed:
        out.error = get.error();
        return out;
    }
  }
}

}  // namespace qor::update::detail
