/*
 * Runs one WinHTTP GET on a detached thread and passes its results to the calling thread. The two
 * threads share one state, guarded by a single mutex and condition variable. The runner sets up
 * the session, connection and request, sends, and publishes the status and raw head. It then waits
 * for read_body before reading the body in pieces of up to 64 KiB, pausing while 2 MiB or more is
 * queued. The caller polls next() for steps, takes the head and chunks, and may call wake() to end
 * a wait early. Destroying the HttpGet marks the state abandoned and closes the request handle,
 * which ends a blocked WinHTTP call; the runner's shared_ptr keeps the state alive until it
 * finishes.
 */
#include "winhttp_get.hpp"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace qor::update::detail::win {

// Converts UTF-8 to UTF-16 in two calls, the first only measuring; a failed conversion returns an
// empty string.
std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// Same two-call scheme in the other direction.
std::string narrow(const std::wstring& s) {
  if (s.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

struct HttpGet::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  // Caller to runner.
  bool abandoned = false;
  // Set by read_body; the runner waits on it after publishing the head, so no body byte is read
  // before the caller has judged the head.
  bool body_allowed = false;
  // One-shot: next() clears it when it reports Step::woken.
  bool woken = false;
  // Runner to caller.
  bool head_ready = false;
  // Lets next() report the head only once.
  bool head_taken = false;
  int status = 0;
  std::string head;
  std::deque<std::vector<std::uint8_t>> chunks;
  // Byte total of chunks, used for the runner's back-pressure.
  std::size_t queued = 0;
  // run() sets either this or failed, never both.
  bool finished = false;
  bool failed = false;
  bool timed_out = false;
  std::string error;
  // The request handle while the runner works with it; the caller closes it
  // when it gives up, which ends a blocked call.
  HINTERNET request = nullptr;
};

namespace {

// The runner stops reading ahead when this much waits for the caller.
constexpr std::size_t kMaxQueued = 2 * 1024 * 1024;
constexpr DWORD kPiece = 64 * 1024;

// Closes its handle on scope exit, so the session and connection close when exchange() returns;
// the request handle is closed through Shared instead.
struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
};

std::string describe(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "the request timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "the host name was not resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "the connection failed";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection was reset";
    case ERROR_WINHTTP_SECURE_FAILURE: return "the server's certificate was refused";
    case ERROR_WINHTTP_REDIRECT_FAILED: return "a redirect was refused";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "the server's answer is not HTTP";
    case ERROR_WINHTTP_OPERATION_CANCELLED: return "cancelled";
    default: return "WinHTTP error " + std::to_string(code);
  }
}

// Whether the server's certificate was issued by the one root in `ca_file`
// (PEM). Only tests name such a root; WinHTTP has then been told to accept
// an unknown root and still checks the name and the dates.
bool issued_by_test_root(HINTERNET request, const std::string& ca_file) {
  // The name is UTF-8; a narrow name would be read in the ANSI code page.
  std::ifstream in(std::filesystem::path(widen(ca_file)), std::ios::binary);
  // A missing or unreadable file gives an empty string, which the next test turns into false.
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD der_size = 0;
  // The first call only measures the DER size; the second decodes.
  if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                           nullptr, &der_size, nullptr, nullptr)) {
    return false;
  }
  std::vector<BYTE> der(der_size);
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                            &der_size, nullptr, nullptr)) {
    return false;
  }
  PCCERT_CONTEXT root = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), der_size);
  if (!root) return false;
  PCCERT_CONTEXT server = nullptr;
  DWORD size = sizeof(server);
  bool ok = WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) && server;
  // Both the issuer name and the signature under the root's key must match.
  ok = ok && CertCompareCertificateName(X509_ASN_ENCODING, &server->pCertInfo->Issuer, &root->pCertInfo->Subject);
  ok = ok && CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                               const_cast<CERT_CONTEXT*>(server), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                               const_cast<CERT_CONTEXT*>(root), 0, nullptr);
  if (server) CertFreeCertificateContext(server);
  CertFreeCertificateContext(root);
  return ok;
}

class Runner {
 public:
  Runner(std::shared_ptr<HttpGet::Shared> shared, GetSpec spec) : s_(std::move(shared)), spec_(std::move(spec)) {}

  // Records the outcome, then closes the request under the mutex and nulls it. The destructor does
  // the same under that mutex, so the handle is closed only once.
  void run() {
    if (!exchange()) {
      std::lock_guard lock(s_->mutex);
      s_->failed = true;
      // Keeps a message already set by fail().
      if (s_->error.empty()) s_->error = "the request failed";
    } else {
      std::lock_guard lock(s_->mutex);
      s_->finished = true;
    }
    {
      std::lock_guard lock(s_->mutex);
      if (s_->request) WinHttpCloseHandle(s_->request);
      s_->request = nullptr;
    }
    s_->changed.notify_all();
  }

 private:
  bool fail(std::string why, DWORD code = 0) {
    std::lock_guard lock(s_->mutex);
    s_->error = std::move(why);
    // Only the WinHTTP time-out code sets timed_out, which lets run_transfer report a time-out
    // apart from other failures.
    s_->timed_out = code == ERROR_WINHTTP_TIMEOUT;
    return false;
  }
  bool fail_last() {
    const DWORD code = GetLastError();
    return fail(describe(code), code);
  }
  bool abandoned() {
    std::lock_guard lock(s_->mutex);
    return s_->abandoned;
  }

  HINTERNET open_session() {
    // Passing nullptr sends no User-Agent of this code's choosing.
    const wchar_t* agent = spec_.user_agent.empty() ? nullptr : spec_.user_agent.c_str();
    const auto& t = spec_.transport;
    if (!t.proxy.empty()) {
      const std::wstring proxy = widen(t.proxy);
      return WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0);
    }
    if (t.no_proxy) return WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    // The system's proxy settings, automatic configuration included; older
    // systems know only the machine-wide WinHTTP setting.
    if (HINTERNET h = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, nullptr, nullptr, 0)) return h;
    // Used when automatic proxy detection cannot open a session.
    return WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, 0);
  }

  bool exchange() {
    // WinHTTP cannot send a host name to another address; tests that would
    // need it reach their server through a proxy instead.
    if (!spec_.transport.connect_to.empty()) return fail("host mapping is not available here; use a proxy");
    const std::wstring url = widen(spec_.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // The -1 lengths make WinHttpCrackUrl point into url instead of copying, so host and path are
    // copied out right away.
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return fail("the address is not usable");
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    // Plain http is allowed only when allow_http is set.
    if (!secure && !(parts.nScheme == INTERNET_SCHEME_HTTP && spec_.allow_http)) return fail("only https is allowed");
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The extra info holds the query, so it is sent with the path.
    path.append(parts.lpszExtraInfo ? std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength) : std::wstring());
    if (path.empty()) path = L"/";

    Handle session{open_session()};
    if (!session.h) return fail_last();
    const int connect_ms = static_cast<int>(spec_.connect_timeout.count());
    const int io_ms = static_cast<int>(spec_.io_timeout.count());
    // WinHttpSetTimeouts takes milliseconds in the order resolve, connect, send, receive; the
    // first two get the connect time-out and the last two the I/O one.
    if (!WinHttpSetTimeouts(session.h, connect_ms, connect_ms, io_ms, io_ms)) return fail_last();
    Handle connection{WinHttpConnect(session.h, host.c_str(), parts.nPort, 0)};
    if (!connection.h) return fail_last();
    HINTERNET request = WinHttpOpenRequest(connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (!request) return fail_last();
    {
      std::lock_guard lock(s_->mutex);
      // Checked under the destructor's lock: a caller that gave up before the handle existed is
      // seen here, and otherwise the destructor can close the stored handle.
      if (s_->abandoned) {
        WinHttpCloseHandle(request);
        return fail("cancelled");
      }
      s_->request = request;
    }

    const bool test_root = !spec_.transport.ca_file.empty();
    DWORD features = WINHTTP_DISABLE_COOKIES;
    if (spec_.max_redirects == 0) features |= WINHTTP_DISABLE_REDIRECTS;
    // A connection accepted under the test root never goes back to the
    // process's pool, where a request that trusts only the system's roots
    // could pick it up.
    if (test_root) features |= WINHTTP_DISABLE_KEEP_ALIVE;
    // Each option is applied only if the previous one succeeded; one fail_last() reports the first
    // error.
    bool ok = WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features));
    if (spec_.max_redirects > 0) {
      // Never from https down to http unless plain http is allowed at all.
      DWORD policy = spec_.allow_http ? WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS
                                      : WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
      DWORD most = static_cast<DWORD>(spec_.max_redirects);
      ok = ok && WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
      ok = ok && WinHttpSetOption(request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &most, sizeof(most));
    }
    if (test_root && secure) {
      // Unknown roots are accepted only under a test root, which issued_by_test_root then checks
      // after the response.
      DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
      ok = ok && WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags));
    }
    if (!ok) return fail_last();

    const wchar_t* headers = spec_.headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : spec_.headers.c_str();
    // A length of -1 tells WinHTTP the headers are null-terminated.
    const DWORD headers_length = spec_.headers.empty() ? 0 : static_cast<DWORD>(-1);
    if (!WinHttpSendRequest(request, headers, headers_length, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) return fail_last();
    if (!WinHttpReceiveResponse(request, nullptr)) return fail_last();
    // The server certificate can be queried only once the response has been received.
    if (test_root && secure && !issued_by_test_root(request, spec_.transport.ca_file)) {
      return fail("the server's certificate was refused");
    }

    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return fail_last();
    }
    size = 0;
    // A measuring call that reports the needed size in bytes; the extra wchar_t leaves room for
    // the terminator.
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    std::wstring head(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(head.size() * sizeof(wchar_t));
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, head.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return fail_last();
    }
    // The returned size excludes the terminator, so the string ends at the last header character.
    head.resize(size / sizeof(wchar_t));
    {
      std::unique_lock lock(s_->mutex);
      s_->status = static_cast<int>(status);
      s_->head = narrow(head);
      s_->head_ready = true;
      s_->changed.notify_all();
      // Holds the body back until read_body or abandonment.
      s_->changed.wait(lock, [&] { return s_->body_allowed || s_->abandoned; });
      if (s_->abandoned) return fail("cancelled");
    }

    std::vector<std::uint8_t> piece;
    while (true) {
      DWORD available = 0;
      // Closing the handle from the destructor makes the call fail, so a failure after abandonment
      // is reported as a cancel.
      if (!WinHttpQueryDataAvailable(request, &available)) return abandoned() ? fail("cancelled") : fail_last();
      // Zero available bytes means the body has ended.
      if (available == 0) return true;
      // Reads at most 64 KiB, even when more is available.
      piece.resize(std::min(available, kPiece));
      DWORD got = 0;
      if (!WinHttpReadData(request, piece.data(), static_cast<DWORD>(piece.size()), &got)) {
        return abandoned() ? fail("cancelled") : fail_last();
      }
      if (got == 0) return true;
      piece.resize(got);
      std::unique_lock lock(s_->mutex);
      s_->queued += got;
      s_->chunks.push_back(std::move(piece));
      // Leaves the moved-from vector in a known empty state before it is resized again.
      piece = {};
      s_->changed.notify_all();
      // Waits until the caller takes chunks; the queue can reach just under 2 MiB plus one 64 KiB
      // piece.
      s_->changed.wait(lock, [&] { return s_->queued < kMaxQueued || s_->abandoned; });
      if (s_->abandoned) return fail("cancelled");
    }
  }

  std::shared_ptr<HttpGet::Shared> s_;
  GetSpec spec_;
};

}  // namespace

// The thread is detached and owns its own shared_ptr, so the state outlives this object until the
// runner ends.
HttpGet::HttpGet(GetSpec spec) : shared_(std::make_shared<Shared>()) {
  std::thread([runner = Runner(shared_, std::move(spec))]() mutable { runner.run(); }).detach();
}

// Does not join; closing the request makes any blocked WinHTTP call in the runner return.
HttpGet::~HttpGet() {
  std::lock_guard lock(shared_->mutex);
  shared_->abandoned = true;
  if (shared_->request) WinHttpCloseHandle(shared_->request);
  shared_->request = nullptr;
  shared_->changed.notify_all();
}

// Order: a wake first, then the untaken head, then queued chunks, and only when no chunks remain
// end or failed. Idle means the deadline passed with nothing to report.
HttpGet::Step HttpGet::next(Clock::time_point until) {
  std::unique_lock lock(shared_->mutex);
  auto& s = *shared_;
  const auto ready = [&] {
    return s.woken || (s.head_ready && !s.head_taken) || !s.chunks.empty() || s.finished || s.failed;
  };
  if (!s.changed.wait_until(lock, until, ready)) return Step::idle;
  if (s.woken) {
    s.woken = false;
    return Step::woken;
  }
  if (s.head_ready && !s.head_taken) {
    s.head_taken = true;
    return Step::head;
  }
  // The chunk stays queued until take_chunk removes it.
  if (!s.chunks.empty()) return Step::chunk;
  return s.failed ? Step::failed : Step::end;
}

void HttpGet::wake() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->woken = true;
  }
  shared_->changed.notify_all();
}

void HttpGet::read_body() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->body_allowed = true;
  }
  shared_->changed.notify_all();
}

int HttpGet::status() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->status;
}

std::string HttpGet::head_text() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->head;
}

std::vector<std::uint8_t> HttpGet::take_chunk() {
  std::vector<std::uint8_t> out;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->chunks.empty()) return out;
    out = std::move(shared_->chunks.front());
    shared_->chunks.pop_front();
    shared_->queued -= out.size();
  }
  // Notifies because the runner may be waiting for the queue to fall below 2 MiB.
  shared_->changed.notify_all();
  return out;
}

std::string HttpGet::error() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->error;
}

bool HttpGet::timed_out() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->timed_out;
}

}  // namespace qor::update::detail::win
