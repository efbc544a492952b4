#pragma once
// How the update client reaches the network. The program uses the defaults:
// the system's trusted roots, the system's resolver, the fixed time-outs.
// Tests point a host name at a loopback server with a test CA: through
// connect_to (libcurl) or through a loopback tunnelling proxy (any platform).
#include <chrono>
#include <string>
#include <vector>

namespace qor::update {

struct Transport {
  // PEM bundle of trusted roots; empty: the operating system's roots.
  std::string ca_file;
  // libcurl "connect to" entries ("host:443:127.0.0.1:8443"); empty in the program.
  std::vector<std::string> connect_to;
  // Ignore the system's or the environment's proxy settings.
  bool no_proxy = false;
  // Reach every host through this HTTP proxy ("host:port"; https through a
  // CONNECT tunnel); empty: the system's settings.
  std::string proxy;
};

// The bounds of one installer download.
struct DownloadTimeouts {
  std::chrono::milliseconds connect{8000};
  std::chrono::milliseconds request{180000};
  std::chrono::milliseconds overall{185000};
};

}  // namespace qor::update
