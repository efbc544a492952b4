/*
 * Implements the test helpers on a POSIX host: temporary directories, a Python HTTPS server run as
 * a child process, Base64 through libsodium, and keys and signatures made by the minisign command.
 * HttpsServer starts the script named by QOR_TEST_SERVER_SCRIPT in its own temporary directory,
 * reads PORT, CA and READY lines from a pipe, and hands out a Transport that sends the test host
 * to the local port. put() writes served files under the files subdirectory. sign() writes the
 * data beside the secret key, runs the tool, and returns the signature file as Base64.
 */
#include "test_support.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <sodium.h>

// Passed to posix_spawnp so that the child gets this process's environment.
extern char** environ;

#ifndef QOR_TEST_SERVER_SCRIPT
#error "QOR_TEST_SERVER_SCRIPT must name the test server script"
#endif

namespace qor::update::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "qor-update-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so after the call pattern holds the real directory name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ec);
}

HttpsServer::HttpsServer() {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end, and the child closes the read end.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string workdir = dir_.path().string();
  const char* argv[] = {"python3", QOR_TEST_SERVER_SCRIPT, "--workdir", workdir.c_str(), "--host", kTestHost, nullptr};
  const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that fgets reaches end of file if the child exits before
  // printing READY.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start python3");
  }
  FILE* f = fdopen(out[0], "r");
  char line[4096];
  while (f && fgets(line, sizeof line, f)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // atoi reads the number after "PORT "; for example "PORT 8443" sets port_ to 8443.
    if (s.rfind("PORT ", 0) == 0) port_ = std::atoi(s.c_str() + 5);
    if (s.rfind("CA ", 0) == 0) ca_file_ = s.substr(3);
    if (s == "READY") break;
  }
  if (f) fclose(f);
  // Both lines must have arrived; reaching READY alone is not enough.
  if (port_ == 0 || ca_file_.empty()) throw std::runtime_error("the test server did not start");
}

HttpsServer::~HttpsServer() {
  if (pid_ > 0) {
    // SIGTERM, then waitpid to reap the child.
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

void HttpsServer::put(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  // The default open mode truncates, so a second put of the same name replaces the file.
  std::ofstream out(dir_.path() / "files" / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void HttpsServer::put(const std::string& name, const std::string& text) const {
  put(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string HttpsServer::url(const std::string& path) { return std::string("https://") + kTestHost + path; }

Transport HttpsServer::transport() const {
  Transport t;
  t.ca_file = ca_file_;
  // A HOST:PORT:CONNECT-HOST:CONNECT-PORT entry that sends requests for kTestHost on port 443 to
  // the server's local port.
  t.connect_to = {std::string(kTestHost) + ":443:127.0.0.1:" + std::to_string(port_)};
  t.no_proxy = true;
  return t;
}

namespace {
void run(const std::string& command) {
  // Any non-zero status from std::system throws, with the command in the message.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}
std::string quote(const fs::path& p) {
  std::string out(1, '\'');
  out.append(p.string()).push_back('\'');
  return out;
}
}  // namespace

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string base64(const std::string& text) {
  // sodium_base64_encoded_len counts the terminating NUL as well.
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string unbase64(const std::string& text) {
  // Decoded data is never longer than its Base64 text, so text.size() bytes suffice; the string is
  // trimmed to len afterwards.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not Base64");
  }
  out.resize(len);
  return out;
}

Key make_key(const fs::path& dir, const std::string& name) {
  Key k{dir / (name + ".pub"), dir / (name + ".key"), {}};
  // -G generates a key pair, -W stores the secret key without a password, and -f allows
  // overwriting.
  run("minisign -G -W -f -p " + quote(k.public_file) + " -s " + quote(k.secret_file) + " >/dev/null");
  // The Base64 covers the whole .pub file, comment line included.
  k.public_base64 = base64(read_text(k.public_file));
  return k;
}

std::string sign(const Key& key, const std::vector<std::uint8_t>& bytes, bool legacy,
                 const std::string& trusted_comment) {
  const fs::path data = key.secret_file.parent_path() / "to-sign.bin";
  {
    std::ofstream out(data, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const fs::path sig = data.string() + ".minisig";
  // -l selects the legacy form, and -t sets the trusted comment, which is wrapped in single
  // quotes.
  run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + quote(key.secret_file) + " -m " + quote(data) +
      " -t '" + trusted_comment + "' >/dev/null");
  const std::string text = read_text(sig);
  // Both files are removed so that the next call starts from a clean directory.
  fs::remove(sig);
  fs::remove(data);
  return base64(text);
}

std::vector<std::uint8_t> pseudo_random_bytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  std::mt19937 rng(seed);
  // Each rng() value fills four bytes, lowest byte first; with size 6, two draws are made and only
  // two bytes of the second are used.
  for (std::size_t i = 0; i < size; i += 4) {
    const std::uint32_t v = rng();
    for (std::size_t k = 0; k < 4 && i + k < size; ++k) out[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  return out;
}

}  // namespace qor::update::testing
