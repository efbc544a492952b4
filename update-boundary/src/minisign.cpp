/*
 * Verifies minisign-format signatures with libsodium's Ed25519. The key and the signature each
 * arrive Base64-wrapped. decode_lines unwraps that outer layer into lines, and the parsers read
 * fixed binary layouts from the second line, plus the trusted comment and global signature from
 * lines three and four of a signature. Verifier checks key, signature and key id up front and
 * stores the first problem in early_. update feeds body bytes into a BLAKE2b hash for prehashed
 * signatures. finish checks the body signature, then the global signature over signature plus
 * trusted comment. verify runs all three steps over one buffer.
 */
#include "qor/update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qor::update::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// The prehash is fed in 1 MiB pieces.
constexpr std::size_t kHashChunk = 1 << 20;

bool init_sodium() {
  // sodium_init returns 1 when already initialised, so any non-negative result counts as success.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (!init_sodium()) return std::nullopt;
  // Every 4 characters give at most 3 bytes, plus 3 bytes of slack; 56 characters give a 45-byte
  // buffer.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // end must reach the end of the input and no characters are ignored, so trailing junk or
  // embedded spaces fail the decode.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// Rejects overlong forms, surrogates and values above U+10FFFF. For example, C0 80 decodes to 0,
// below 0x80, and is refused.
bool valid_utf8(const std::vector<std::uint8_t>& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t c = s[i];
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
    else return false;
    for (std::size_t k = 1; k <= n; ++k) {
      // i + k >= size catches a sequence cut off at the end of the input.
      if (i + k >= s.size() || (s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

// Decodes the outer Base64 and splits the text into lines ("\n" or "\r\n").
std::optional<std::vector<std::string>> decode_lines(std::string_view base64_text) {
  auto bytes = base64_decode(trim(base64_text));
  if (!bytes || !valid_utf8(*bytes)) return std::nullopt;
  std::vector<std::string> lines;
  std::string current;
  for (std::uint8_t b : *bytes) {
    if (b == '\n') {
      if (!current.empty() && current.back() == '\r') current.pop_back();
      lines.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(b));
    }
  }
  // A last line without a newline is kept, but no empty line follows a final newline: "a\nb\n"
  // gives ["a", "b"].
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

}  // namespace

std::optional<PublicKey> parse_public_key(std::string_view base64_text) {
  auto lines = decode_lines(base64_text);
  if (!lines || lines->size() < 2) return std::nullopt;
  if ((*lines)[0].rfind(kUntrusted, 0) != 0) return std::nullopt;
  auto bin = base64_decode(trim((*lines)[1]));
  // 42 bytes are the 2 algorithm bytes, an 8-byte key id and a 32-byte key, matching the copies
  // below.
  if (!bin || bin->size() != 42 || (*bin)[0] != 'E' || (*bin)[1] != 'd') return std::nullopt;
  PublicKey key;
  std::memcpy(key.key_id.data(), bin->data() + 2, 8);
  std::memcpy(key.key.data(), bin->data() + 10, 32);
  return key;
}

std::optional<Signature> parse_signature(std::string_view base64_text) {
  auto lines = decode_lines(base64_text);
  if (!lines || lines->size() < 4) return std::nullopt;
  const auto& l = *lines;
  if (l[0].rfind(kUntrusted, 0) != 0 || l[2].rfind(kTrusted, 0) != 0) return std::nullopt;
  auto bin = base64_decode(trim(l[1]));
  // 74 bytes are 2 algorithm bytes, an 8-byte key id and a 64-byte signature. "ED" marks a
  // prehashed signature and "Ed" one over the raw bytes.
  if (!bin || bin->size() != 74 || (*bin)[0] != 'E') return std::nullopt;
  Signature sig;
  if ((*bin)[1] == 'D') {
    sig.prehashed = true;
  } else if ((*bin)[1] != 'd') {
    return std::nullopt;
  }
  std::memcpy(sig.key_id.data(), bin->data() + 2, 8);
  std::memcpy(sig.signature.data(), bin->data() + 10, 64);
  // This text after the prefix is what the global signature covers, together with the signature
  // bytes.
  sig.trusted_comment = l[2].substr(kTrusted.size());
  auto global = base64_decode(trim(l[3]));
  if (!global || global->size() != 64) return std::nullopt;
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Verifier::Verifier(std::string_view signature_base64, std::string_view key_base64) {
  // hash_state_ is raw storage reused as libsodium's hash state, so it must be at least that
  // large.
  static_assert(sizeof(hash_state_) >= sizeof(crypto_generichash_state));
  if (!init_sodium()) {
    early_ = Outcome::bad_key;
    return;
  }
  key_ = parse_public_key(key_base64);
  if (!key_) {
    early_ = Outcome::bad_key;
    return;
  }
  signature_ = parse_signature(signature_base64);
  if (!signature_) {
    early_ = Outcome::bad_signature;
    return;
  }
  // A signature from a different key is refused before any hashing.
  if (signature_->key_id != key_->key_id) {
    early_ = Outcome::key_mismatch;
    return;
  }
  if (signature_->prehashed) {
    auto* state = reinterpret_cast<crypto_generichash_state*>(hash_state_);
    // Only prehashed signatures stream through update. Otherwise finish needs the whole body at
    // once.
    hashing_ = crypto_generichash_init(state, nullptr, 0, crypto_generichash_BYTES_MAX) == 0;
    if (!hashing_) early_ = Outcome::invalid;
  }
}

// Does nothing unless a prehash is running, so for raw signatures the bytes passed here are never
// used.
void Verifier::update(const std::uint8_t* data, std::size_t size) {
  if (!hashing_) return;
  auto* state = reinterpret_cast<crypto_generichash_state*>(hash_state_);
  for (std::size_t off = 0; off < size; off += kHashChunk) {
    crypto_generichash_update(state, data + off, std::min(kHashChunk, size - off));
  }
}

Outcome Verifier::finish(std::span<const std::uint8_t> data) {
  // Any problem found in the constructor is returned as is, and data is then ignored.
  if (early_ != Outcome::verified) return early_;
  int rc = 0;
  if (signature_->prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(hash_state_), digest.data(), digest.size());
    // Cleared so a later update cannot touch the finalised state.
    hashing_ = false;
    rc = crypto_sign_verify_detached(signature_->signature.data(), digest.data(), digest.size(), key_->key.data());
  } else {
    // For a raw signature, data must be the complete body here.
    rc = crypto_sign_verify_detached(signature_->signature.data(), data.data(), data.size(), key_->key.data());
  }
  if (rc != 0) return Outcome::invalid;

  // The global message is the 64 signature bytes followed by the trusted comment text.
  std::vector<std::uint8_t> global_message(signature_->signature.begin(), signature_->signature.end());
  global_message.insert(global_message.end(), signature_->trusted_comment.begin(), signature_->trusted_comment.end());
  if (crypto_sign_verify_detached(signature_->global_signature.data(), global_message.data(), global_message.size(),
                                  key_->key.data()) != 0) {
    return Outcome::invalid_global;
  }
  return Outcome::verified;
}

Outcome verify(std::span<const std::uint8_t> data, std::string_view signature_base64, std::string_view key_base64) {
  Verifier verifier(signature_base64, key_base64);
  verifier.update(data.data(), data.size());
  return verifier.finish(data);
}

}  // namespace qor::update::minisign
