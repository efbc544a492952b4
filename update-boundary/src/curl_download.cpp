// The bounded download's transport on libcurl.
#include <algorithm>

#include "curl_global.hpp"
#include "transfer.hpp"

namespace qor::update::detail {
namespace {

// The header and body callbacks hand each chunk to the Transfer. When it answers false, returning
// 0 makes libcurl stop with a write error, and run_transfer keeps any failure the Transfer
// recorded ahead of libcurl's result.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  return static_cast<Transfer*>(user)->header_line(std::string_view(data, n)) ? n : 0;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  return static_cast<Transfer*>(user)->body(reinterpret_cast<const std::uint8_t*>(data), n) ? n : 0;
}

// Owns the multi and easy handles and both header lists for one call, so every early return in
// run_transfer releases them. The destructor detaches the easy handle before cleaning up either
// handle. added records whether there is anything to detach.
struct CurlHandles {
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_slist* connect_to = nullptr;
  bool added = false;
  ~CurlHandles() {
    if (added) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
  }
};

}  // namespace

void run_transfer(const std::string& address, Transfer& t) {
  const DownloadRequest& request = t.request;
  const auto fail = [&t](DownloadFailure f, std::string why) { t.fail(f, std::move(why)); };
  if (!curl_ready()) return fail(DownloadFailure::transport, "the HTTP client could not be set up");
  CurlHandles h;
  if (!h.multi || !h.easy) return fail(DownloadFailure::transport, "the HTTP client could not be set up");
  // Asks for no content coding, so the body bytes counted against the declared size arrive as the
  // server sends them.
  h.headers = curl_slist_append(nullptr, "Accept-Encoding: identity");
  for (const auto& entry : request.transport.connect_to) h.connect_to = curl_slist_append(h.connect_to, entry.c_str());
  CURL* e = h.easy;
  bool ok = h.headers && apply_transport(e, h.connect_to, request.transport);
  ok = ok && curl_easy_setopt(e, CURLOPT_URL, address.c_str()) == CURLE_OK;
  // Only https is allowed and redirects are not followed, so the transfer stays on the address
  // that bounded_download already checked with allowed_download_address.
  ok = ok && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_HTTPHEADER, h.headers) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeouts.connect.count())) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeouts.request.count())) == CURLE_OK;

  // A proxy tunnel's own answer is not the server's response.
  ok = ok && curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_HEADERDATA, &t) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_WRITEDATA, &t) == CURLE_OK;
  ok = ok && curl_multi_add_handle(h.multi, e) == CURLM_OK;
  if (!ok) return fail(DownloadFailure::transport, "the HTTP client could not be set up");
  // Set only after the add succeeded, so the destructor never removes a handle that was never
  // added.
  h.added = true;

  // The buffer (at most the declared size, itself bounded) is set up while
  // the connection is made and the server prepares its answer.
  t.buffer.reserve();
  t.hasher.start(t.buffer.data(), t.buffer.capacity());

  // A cancel interrupts the wait for the next chunk at once.
  CURLM* multi = h.multi;
  // curl_multi_wakeup breaks a pending curl_multi_poll. Unsubscribe is declared after h, so it is
  // destroyed first and the callback is gone before the multi handle is cleaned up.
  const auto waker = request.cancel->subscribe([multi] { curl_multi_wakeup(multi); });
  struct Unsubscribe {
    CancelWatch& watch;
    std::uint64_t id;
    ~Unsubscribe() { watch.unsubscribe(id); }
  } unsubscribe{*request.cancel, waker};

  // This overall deadline bounds the whole loop. It is separate from libcurl's own connect and
  // request time-outs.
  const auto deadline = Clock::now() + request.timeouts.overall;
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    if (t.interrupted()) return;
    if (Clock::now() >= deadline) return fail(DownloadFailure::timeout, "the overall download limit expired");
    int running = 0;
    // Each perform call moves the transfer forward and runs the header and body callbacks for any
    // data that arrived.
    if (curl_multi_perform(h.multi, &running) != CURLM_OK) return fail(DownloadFailure::transport, "the transfer failed");
    int queued = 0;
    // All queued messages are drained. Only a DONE message ends the loop and supplies libcurl's
    // result.
    while (CURLMsg* msg = curl_multi_info_read(h.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        done = true;
      }
    }
    // If nothing is running and no DONE message came, result stays CURLE_OK. bounded_download then
    // decides from headers_accepted and buffer completeness.
    if (done || running == 0) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A cancel wakes this wait at once; the cap only bounds how late a bare
    // generation change (which always comes with a cancel) could be seen.
    const int wait_ms = static_cast<int>(std::clamp<long long>(left, 0, 5000));
    if (curl_multi_poll(h.multi, nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
      return fail(DownloadFailure::transport, "the transfer failed");
    }
  }

  // A failure the callbacks recorded takes precedence over libcurl's result code.
  if (t.failure != DownloadFailure::none) return;
  if (result == CURLE_OPERATION_TIMEDOUT) return fail(DownloadFailure::timeout, curl_easy_strerror(result));
  // CURLE_PARTIAL_FILE means the connection ended before the announced body length arrived.
  if (result == CURLE_PARTIAL_FILE) return fail(DownloadFailure::size_violation, "fewer bytes than declared");
  if (result != CURLE_OK) return fail(DownloadFailure::transport, curl_easy_strerror(result));
}

}  // namespace qor::update::detail
