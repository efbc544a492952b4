#pragma once
// Minisign signatures (Ed25519) checked with libsodium.
//
// Key and signature travel as standard Base64 of the text files that the
// minisign tool writes: the public key file (comment line, key line) and the
// signature file (untrusted comment, signature line, trusted comment, global
// signature line).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qor::update::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": over the BLAKE2b-512 digest; "Ed": over the data (legacy)
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Both take the Base64 text (white space around it is trimmed).
std::optional<PublicKey> parse_public_key(std::string_view base64_text);
std::optional<Signature> parse_signature(std::string_view base64_text);

enum class Outcome {
  verified,
  bad_key,          // the key text does not decode or is not a minisign public key
  bad_signature,    // the signature text does not decode or is not a minisign signature
  key_mismatch,     // the signature was created with a different key than the one provided
  invalid,          // the signature does not match the data
  invalid_global,   // the global signature over the signature and trusted comment does not match
};

// Verification of data that arrives in pieces: a pre-hashed signature's
// digest is computed as the pieces come; finish() gets all the data (needed
// only for the legacy algorithm) and gives the outcome.
class Verifier {
 public:
  Verifier(std::string_view signature_base64, std::string_view key_base64);
  void update(const std::uint8_t* data, std::size_t size);
  Outcome finish(std::span<const std::uint8_t> all_data);

 private:
  Outcome early_ = Outcome::verified;  // a parse failure, reported by finish()
  std::optional<PublicKey> key_;
  std::optional<Signature> signature_;
  alignas(64) unsigned char hash_state_[384];
  bool hashing_ = false;
};

// Verifies `data` against the signature text with the key text.
Outcome verify(std::span<const std::uint8_t> data, std::string_view signature_base64, std::string_view key_base64);

inline bool verified(std::span<const std::uint8_t> data, std::string_view signature_base64,
                     std::string_view key_base64) {
  return verify(data, signature_base64, key_base64) == Outcome::verified;
}

}  // namespace qor::update::minisign
