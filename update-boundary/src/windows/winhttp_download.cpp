// The bounded download's transport on WinHTTP.
#include <algorithm>

#include "../transfer.hpp"
#include "winhttp_get.hpp"

namespace qor::update::detail {

void run_transfer(const std::string& address, Transfer& t) {
  const DownloadRequest& request = t.request;
  win::GetSpec spec;
  spec.url = address;
  spec.headers = L"Accept-Encoding: identity\r\n";
  spec.max_redirects = 0;  // a redirect is an unsuccessful status
  spec.connect_timeout = request.timeouts.connect;
  spec.io_timeout = request.timeouts.request;
  spec.transport = request.transport;

  const auto start = Clock::now();
  const auto deadline = start + std::min(request.timeouts.request, request.timeouts.overall);
  const auto limit_reason = request.timeouts.request <= request.timeouts.overall
                                ? "the request time-out expired"
                                : "the overall download limit expired";

  win::HttpGet get(std::move(spec));
  // A cancel interrupts the wait for the next piece at once.
  const auto waker = request.cancel->subscribe([&get] { get.wake(); });
  struct Unsubscribe {
    CancelWatch& watch;
    std::uint64_t id;
    ~Unsubscribe() { watch.unsubscribe(id); }
  } unsubscribe{*request.cancel, waker};

  // The buffer is set up while the connection is made.
  t.buffer.reserve();
  t.hasher.start(t.buffer.data(), t.buffer.capacity());

  using Step = win::HttpGet::Step;
  while (true) {
    if (t.interrupted()) return;
    const auto now = Clock::now();
    if (now >= deadline) return t.fail(DownloadFailure::timeout, limit_reason);
    // The cap only bounds how late a bare generation change (which always
    // comes with a cancel) could be seen.
    switch (get.next(std::min(deadline, now + std::chrono::seconds(5)))) {
      case Step::woken:
      case Step::idle:
        break;
      case Step::head: {
        const std::string head = get.head_text();
        std::string_view rest(head);
        bool blank = false;
        while (!rest.empty() && !blank) {
          const auto eol = rest.find("\r\n");
          const std::string_view line = rest.substr(0, eol);
          rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
          blank = line.empty();
          if (!t.header_line(line)) return;
        }
        if (!blank && !t.header_line("")) return;
        if (!t.headers_accepted) return t.fail(DownloadFailure::transport, "no usable response head");
        get.read_body();
        break;
      }
      case Step::chunk: {
        const auto piece = get.take_chunk();
        if (!t.body(piece.data(), piece.size())) return;
        break;
      }
      case Step::end:
        return;
      case Step::failed:
        if (get.timed_out()) return t.fail(DownloadFailure::timeout, get.error());
        // The connection ending inside the body leaves fewer bytes than stated.
        if (t.headers_accepted) return t.fail(DownloadFailure::size_violation, "fewer bytes than declared: " + get.error());
        return t.fail(DownloadFailure::transport, get.error());
    }
  }
}

}  // namespace qor::update::detail
