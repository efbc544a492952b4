// Linux stand-in for DPAPI: XChaCha20-Poly1305 (libsodium) under a random
// per-user key kept in "remembered-session.key" beside the store file.
//
// The key file is created once, with mode 0600, through a temporary file and
// a link() that never replaces an existing key, so two processes starting at
// once agree on one key. A key file that is not a regular file of this user
// with no access for group or others is refused, as is anything that does
// not authenticate under the key: the store then reads as "store".
//
// Protected bytes: a 24-byte random nonce followed by the ciphertext and its
// 16-byte tag; nothing else.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "session_store/platform.hpp"
#include "session_store/secure_memory.hpp"

namespace qor::session_store::platform {
namespace {

constexpr const char* kKeyFileName = "remembered-session.key";
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

struct Key {
  std::array<unsigned char, kKeyBytes> bytes{};
  ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool read_exact(int fd, unsigned char* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

enum class KeyLoad { Loaded, Missing, Refused };

KeyLoad load_key(const std::filesystem::path& path, Key& key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? KeyLoad::Missing : KeyLoad::Refused;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & (S_IRWXG | S_IRWXO)) == 0 && st.st_size == static_cast<off_t>(kKeyBytes);
  if (ok) ok = read_exact(fd, key.bytes.data(), key.bytes.size());
  ::close(fd);
  return ok ? KeyLoad::Loaded : KeyLoad::Refused;
}

// Creates the key file unless another process got there first.
bool create_key(const std::filesystem::path& folder, const std::filesystem::path& path) {
  if (!create_folders(folder)) return false;
  std::string temp = (folder / (std::string(kKeyFileName) + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) return false;
  Key fresh;
  randombytes_buf(fresh.bytes.data(), fresh.bytes.size());
  std::size_t done = 0;
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  while (ok && done < fresh.bytes.size()) {
    const ssize_t n = ::write(fd, fresh.bytes.data() + done, fresh.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(temp.c_str());
  return ok;
}

}  // namespace

std::optional<std::vector<unsigned char>> protect(std::span<const unsigned char> plaintext,
                                                  const std::filesystem::path& folder) {
  if (!sodium_ready()) return std::nullopt;
  const auto path = folder / kKeyFileName;
  Key key;
  KeyLoad load = load_key(path, key);
  if (load == KeyLoad::Missing) {
    if (!create_key(folder, path)) return std::nullopt;
    load = load_key(path, key);
  }
  if (load != KeyLoad::Loaded) return std::nullopt;

  std::vector<unsigned char> out(kNonceBytes + plaintext.size() + kTagBytes);
  randombytes_buf(out.data(), kNonceBytes);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kNonceBytes, &written, plaintext.data(),
                                                 plaintext.size(), nullptr, 0, nullptr, out.data(),
                                                 key.bytes.data()) != 0)
    return std::nullopt;
  out.resize(kNonceBytes + static_cast<std::size_t>(written));
  return out;
}

bool unprotect(std::span<const unsigned char> protected_bytes, const std::filesystem::path& folder,
               std::string& plaintext) {
  if (!sodium_ready()) return false;
  if (protected_bytes.size() <= kNonceBytes + kTagBytes) return false;
  Key key;
  if (load_key(folder / kKeyFileName, key) != KeyLoad::Loaded) return false;

  const std::size_t cipher_size = protected_bytes.size() - kNonceBytes;
  secure_zero(plaintext);
  plaintext.assign(cipher_size - kTagBytes, '\0');
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plaintext.data()), &written,
                                                 nullptr, protected_bytes.data() + kNonceBytes, cipher_size,
                                                 nullptr, 0, protected_bytes.data(), key.bytes.data()) != 0) {
    secure_zero(plaintext);
    plaintext.clear();
    return false;
  }
  plaintext.resize(static_cast<std::size_t>(written));
  return true;
}

}  // namespace qor::session_store::platform
