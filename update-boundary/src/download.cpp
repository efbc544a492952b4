#include "qor/update/download.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#ifdef __linux__
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "curl_global.hpp"
#include "qor/update/manifest.hpp"
#include "qor/update/minisign.hpp"
#include "qor/update/url_rule.hpp"

namespace qor::update {

std::string_view to_string(DownloadFailure failure) {
  switch (failure) {
    case DownloadFailure::none: return "none";
    case DownloadFailure::url_refused: return "url_refused";
    case DownloadFailure::stale: return "stale";
    case DownloadFailure::cancelled: return "cancelled";
    case DownloadFailure::size_violation: return "size_violation";
    case DownloadFailure::transport: return "transport";
    case DownloadFailure::timeout: return "timeout";
    case DownloadFailure::signature: return "signature";
  }
  return "unknown";
}

void BoundedBuffer::reserve() {
  bytes_.reserve(static_cast<std::size_t>(std::min(declared_, kMaxInstallerBytes)));
}

bool BoundedBuffer::append(const std::uint8_t* data, std::size_t size) {
  const std::uint64_t have = bytes_.size();
  if (size > UINT64_MAX - have) return false;
  const std::uint64_t next = have + size;
  if (next > kMaxInstallerBytes || next > declared_) return false;
  bytes_.insert(bytes_.end(), data, data + size);
  return true;
}

namespace {

using Clock = std::chrono::steady_clock;

// Feeds the verifier from a second thread, behind the receiving one, so that
// the digest of a pre-hashed signature is ready soon after the last byte.
// Before the first byte it maps in the buffer's pages, which otherwise would
// be faulted in one by one on the receiving thread. The buffer's storage is
// reserved up front and never moves; the receiver publishes how far it is
// filled.
class BackgroundHasher {
 public:
  explicit BackgroundHasher(minisign::Verifier& verifier) : verifier_(verifier) {}
  ~BackgroundHasher() { stop(); }

  void start(const std::uint8_t* base, std::size_t capacity) {
    base_ = base;
    capacity_ = capacity;
    thread_ = std::thread([this] { run(); });
  }
  // Hands over what the receiver has filled, in steps: a wake-up per TLS
  // record would cost more than the hashing it hands over.
  void publish(std::uint64_t filled) {
    if (filled - published_ < kStep) return;
    published_ = filled;
    {
      std::lock_guard lock(mutex_);
      filled_ = filled;
    }
    wake_.notify_one();
  }
  // Hands over the rest and waits until all of it is hashed; the verifier may
  // then finish.
  void drain(std::uint64_t filled) {
    {
      std::lock_guard lock(mutex_);
      filled_ = filled;
      closing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      closing_ = abandon_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  static constexpr std::uint64_t kStep = 256 * 1024;

  bool abandoned() {
    std::lock_guard lock(mutex_);
    return abandon_;
  }

  void map_in() {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto at = (reinterpret_cast<std::uintptr_t>(base_) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(base_) + capacity_) & ~(page - 1);
    constexpr std::uintptr_t kSpan = 2u << 20;
    while (at < end && !abandoned()) {
      const auto n = std::min(kSpan, end - at);
      // Older kernels refuse the advice; the pages are then faulted in as they fill.
      if (madvise(reinterpret_cast<void*>(at), n, MADV_POPULATE_WRITE) != 0) return;
      at += n;
    }
#endif
  }

  void run() {
#ifdef __linux__
    // The digest is background work: the receiving thread (and the page the
    // user is looking at) go first. On Linux a thread's nice value is its own.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
#endif
    map_in();
    std::uint64_t hashed = 0;
    while (true) {
      std::uint64_t target = 0;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return abandon_ || filled_ > hashed || closing_; });
        if (abandon_) return;
        if (filled_ == hashed) return;  // closing and nothing left
        target = filled_;
      }
      verifier_.update(base_ + hashed, static_cast<std::size_t>(target - hashed));
      hashed = target;
    }
  }

  minisign::Verifier& verifier_;
  const std::uint8_t* base_ = nullptr;
  std::size_t capacity_ = 0;
  std::uint64_t published_ = 0;  // the receiver's side only
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t filled_ = 0;
  bool closing_ = false;
  bool abandon_ = false;
};

struct Transfer {
  const DownloadRequest& request;
  BoundedBuffer buffer;
  minisign::Verifier verifier;
  BackgroundHasher hasher{verifier};  // hashes the chunks as they arrive
  DownloadFailure failure = DownloadFailure::none;
  std::string detail;

  // The header block being read (a new one starts at every status line).
  int status = 0;
  int content_length_headers = 0;
  std::optional<std::uint64_t> content_length;
  bool content_encoding = false;
  bool transfer_encoding = false;
  bool headers_accepted = false;

  explicit Transfer(const DownloadRequest& r)
      : request(r), buffer(r.declared_size), verifier(r.signature, r.public_key) {}

  void fail(DownloadFailure f, std::string why) {
    if (failure == DownloadFailure::none) {
      failure = f;
      detail = std::move(why);
    }
  }

  // Generation first, then the cancel value.
  bool interrupted() {
    if (request.shared_generation->load(std::memory_order_acquire) != request.generation) {
      fail(DownloadFailure::stale, "the update generation changed");
      return true;
    }
    if (request.cancel->cancelled()) {
      fail(DownloadFailure::cancelled, "cancelled");
      return true;
    }
    return false;
  }

  // Judges a complete header block; false aborts before any body byte.
  bool accept_headers() {
    if (status != 200) {
      fail(DownloadFailure::transport, "status " + std::to_string(status));
      return false;
    }
    if (transfer_encoding || content_length_headers != 1 || !content_length) {
      fail(DownloadFailure::size_violation, "the response does not state one Content-Length");
      return false;
    }
    if (*content_length != request.declared_size) {
      fail(DownloadFailure::size_violation, "Content-Length " + std::to_string(*content_length) +
                                                " differs from the declared size " +
                                                std::to_string(request.declared_size));
      return false;
    }
    if (content_encoding) {
      fail(DownloadFailure::size_violation, "the response carries a Content-Encoding");
      return false;
    }
    headers_accepted = true;
    return true;
  }
};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.substr(0, 5) == "HTTP/") {
    t.status = 0;
    t.content_length_headers = 0;
    t.content_length.reset();
    t.content_encoding = t.transfer_encoding = false;
    const auto sp = line.find(' ');
    if (sp != std::string_view::npos && sp + 4 <= line.size()) {
      int code = 0;
      for (size_t i = sp + 1; i < sp + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
      }
      t.status = code;
    }
    return n;
  }
  if (trim(line).empty()) {
    if (t.status >= 100 && t.status < 200) return n;  // an interim answer; the real one follows
    return t.accept_headers() ? n : 0;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  const std::string name = lower_ascii(trim(line.substr(0, colon)));
  const std::string_view value = trim(line.substr(colon + 1));
  if (name == "content-length") {
    ++t.content_length_headers;
    std::uint64_t v = 0;
    bool ok = !value.empty() && value.size() <= 19;
    for (char c : value) {
      if (c < '0' || c > '9') ok = false;
      else v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (ok) t.content_length = v;
  } else if (name == "content-encoding") {
    t.content_encoding = true;
  } else if (name == "transfer-encoding") {
    t.transfer_encoding = true;
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t.headers_accepted || t.interrupted()) return 0;
  if (!t.buffer.append(reinterpret_cast<const std::uint8_t*>(data), n)) {
    t.fail(DownloadFailure::size_violation, "more bytes than declared");
    return 0;
  }
  t.hasher.publish(t.buffer.received());
  if (t.request.progress) t.request.progress(t.buffer.received(), t.request.declared_size);
  return n;
}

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

DownloadResult failed(DownloadFailure f, std::string detail) {
  DownloadResult r;
  r.failure = f;
  r.detail = std::move(detail);
  return r;
}

}  // namespace

DownloadResult bounded_download(const DownloadRequest& request) {
  // Steps before any network traffic.
  const auto address = allowed_download_address(request.url, request.service_host);
  if (!address) return failed(DownloadFailure::url_refused, "the download URL is refused");
  if (!request.shared_generation || request.shared_generation->load() != request.generation) {
    return failed(DownloadFailure::stale, "the update generation changed");
  }
  if (!request.cancel || request.cancel->cancelled()) return failed(DownloadFailure::cancelled, "cancelled");
  if (request.declared_size == 0 || request.declared_size > kMaxInstallerBytes) {
    return failed(DownloadFailure::size_violation, "the declared size is out of range");
  }

  if (!detail::curl_ready()) return failed(DownloadFailure::transport, "the HTTP client could not be set up");
  Transfer t(request);  // outlives the handles whose callbacks point at it
  CurlHandles h;
  if (!h.multi || !h.easy) return failed(DownloadFailure::transport, "the HTTP client could not be set up");
  h.headers = curl_slist_append(nullptr, "Accept-Encoding: identity");
  for (const auto& entry : request.transport.connect_to) h.connect_to = curl_slist_append(h.connect_to, entry.c_str());
  CURL* e = h.easy;
  bool ok = h.headers && detail::apply_transport(e, h.connect_to, request.transport.ca_file, request.transport.no_proxy);
  ok = ok && curl_easy_setopt(e, CURLOPT_URL, address->c_str()) == CURLE_OK;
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
  if (!ok) return failed(DownloadFailure::transport, "the HTTP client could not be set up");
  h.added = true;

  // The buffer (at most the declared size, itself bounded) is set up while
  // the connection is made and the server prepares its answer.
  t.buffer.reserve();
  t.hasher.start(t.buffer.data(), t.buffer.capacity());

  // A cancel interrupts the wait for the next chunk at once.
  CURLM* multi = h.multi;
  const auto waker = request.cancel->subscribe([multi] { curl_multi_wakeup(multi); });
  struct Unsubscribe {
    CancelWatch& watch;
    std::uint64_t id;
    ~Unsubscribe() { watch.unsubscribe(id); }
  } unsubscribe{*request.cancel, waker};

  const auto deadline = Clock::now() + request.timeouts.overall;
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    if (t.interrupted()) return failed(t.failure, t.detail);
    if (Clock::now() >= deadline) return failed(DownloadFailure::timeout, "the overall download limit expired");
    int running = 0;
    if (curl_multi_perform(h.multi, &running) != CURLM_OK) {
      return failed(DownloadFailure::transport, "the transfer failed");
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(h.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A cancel wakes this wait at once; the cap only bounds how late a bare
    // generation change (which always comes with a cancel) could be seen.
    const int wait_ms = static_cast<int>(std::clamp<long long>(left, 0, 5000));
    if (curl_multi_poll(h.multi, nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
      return failed(DownloadFailure::transport, "the transfer failed");
    }
  }

  if (t.failure != DownloadFailure::none) return failed(t.failure, t.detail);
  if (result == CURLE_OPERATION_TIMEDOUT) return failed(DownloadFailure::timeout, curl_easy_strerror(result));
  if (result == CURLE_PARTIAL_FILE) return failed(DownloadFailure::size_violation, "fewer bytes than declared");
  if (result != CURLE_OK) return failed(DownloadFailure::transport, curl_easy_strerror(result));
  if (!t.headers_accepted) return failed(DownloadFailure::transport, "no response");
  if (!t.buffer.complete()) return failed(DownloadFailure::size_violation, "fewer bytes than declared");

  t.hasher.drain(t.buffer.received());
  DownloadResult out;
  out.bytes = t.buffer.take();
  if (t.verifier.finish(out.bytes) != minisign::Outcome::verified) {
    return failed(DownloadFailure::signature, "the signature was not verified");
  }
  if (request.shared_generation->load(std::memory_order_acquire) != request.generation) {
    return failed(DownloadFailure::stale, "the update generation changed");
  }
  return out;
}

}  // namespace qor::update
