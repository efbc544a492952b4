#pragma once
// One GET over WinHTTP (which honours the system's proxy settings), run on a
// thread of its own so that the caller can stop waiting at any moment: on a
// cancel, at its own deadline, or when it refuses what arrived. The caller
// takes the answer step by step (head, body pieces, end); the body is only
// read once the caller has accepted the head.
//
// A runner that is given up on closes its request handle, which ends a
// blocked WinHTTP call; its thread then finishes on its own.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qor/update/transport.hpp"

namespace qor::update::detail::win {

using Clock = std::chrono::steady_clock;

struct GetSpec {
  std::string url;                // absolute address
  std::wstring headers;           // extra request headers, each ending in "\r\n"
  std::wstring user_agent;        // empty: no User-Agent header
  bool allow_http = false;        // plain http allowed (never for downloads)
  int max_redirects = 0;          // 0: a redirect is an answer like any other
  std::chrono::milliseconds connect_timeout{8000};
  std::chrono::milliseconds io_timeout{10000};  // each send and receive
  Transport transport;
};

class HttpGet {
 public:
  explicit HttpGet(GetSpec spec);
  ~HttpGet();
  HttpGet(const HttpGet&) = delete;
  HttpGet& operator=(const HttpGet&) = delete;

  enum class Step {
    head,    // the response head arrived: status(), head_text()
    chunk,   // a body piece: take_chunk()
    end,     // the body ended
    failed,  // error(); timed_out() tells a WinHTTP time-out
    woken,   // wake() was called
    idle,    // `until` passed
  };
  Step next(Clock::time_point until);
  void wake();
  // After Step::head: lets the body be read.
  void read_body();

  int status() const;
  // The response head as CRLF lines, status line first, blank line last.
  std::string head_text() const;
  std::vector<std::uint8_t> take_chunk();
  std::string error() const;
  bool timed_out() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);

}  // namespace qor::update::detail::win
