#pragma once
// Test helpers: a loopback HTTPS server with a throw-away CA, and minisign
// keys and signatures made with the minisign command-line tool.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qor/update/transport.hpp"

namespace qor::update::testing {

inline constexpr const char* kTestHost = "updates.qor.test";

// A fresh directory under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class HttpsServer {
 public:
  HttpsServer();  // starts the server; aborts the test run when it cannot
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // Puts a file where the server serves it (downloads and manifests).
  void put(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  void put(const std::string& name, const std::string& text) const;
  // "https://updates.qor.test" + path
  static std::string url(const std::string& path);
  // Trust the test CA and reach the test host on this server.
  Transport transport() const;
  int port() const { return port_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string ca_file_;
};

// A minisign key pair made by `minisign -G -W`.
struct Key {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string public_base64;  // Base64 of the public-key file's text
};
Key make_key(const std::filesystem::path& dir, const std::string& name);

// Signs `bytes` with `minisign -S` (pre-hashed) or `-S -l` (legacy); returns
// the Base64 of the signature file's text.
std::string sign(const Key& key, const std::vector<std::uint8_t>& bytes, bool legacy = false,
                 const std::string& trusted_comment = "timestamp:1 file:app-update.nsis.exe");

std::string base64(const std::string& text);
std::string unbase64(const std::string& text);
std::string read_text(const std::filesystem::path& file);
std::vector<std::uint8_t> pseudo_random_bytes(std::size_t size, std::uint32_t seed = 1);

}  // namespace qor::update::testing
