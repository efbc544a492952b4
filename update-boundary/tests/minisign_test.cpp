/*
 * Checks minisign::verify and parse_signature against signatures made by the minisign command-line
 * tool through the sign() and make_key() helpers. Two keys are created once per suite in a
 * temporary directory: right_ is always the trusted key, and other_ signs to produce a key
 * mismatch. The tests cover the prehashed and legacy forms, tampered data, a trusted comment
 * altered after signing, trimming of white space, and malformed keys and signatures, each with the
 * outcome it must give.
 */
#include <gtest/gtest.h>

#include "qor/update/minisign.hpp"
#include "test_support.hpp"

using namespace qor::update;
using namespace qor::update::testing;
using minisign::Outcome;

namespace {

class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    right_ = new Key(make_key(dir_->path(), "right"));
    other_ = new Key(make_key(dir_->path(), "other"));
  }
  static void TearDownTestSuite() {
    // The keys are deleted before dir_, whose destructor removes the key files.
    delete right_;
    delete other_;
    delete dir_;
  }
  static TempDir* dir_;
  static Key* right_;
  static Key* other_;
};
TempDir* Minisign::dir_ = nullptr;
Key* Minisign::right_ = nullptr;
Key* Minisign::other_ = nullptr;

}  // namespace

TEST_F(Minisign, VerifiesSignaturesOfTheCommandLineTool) {
  const auto data = pseudo_random_bytes(100000);
  auto other_data = data;
  // One bit flipped at index 500.
  other_data[500] ^= 1;

  const std::string prehashed = sign(*right_, data);
  const std::string legacy = sign(*right_, data, /*legacy=*/true);
  EXPECT_EQ(minisign::verify(data, prehashed, right_->public_base64), Outcome::verified);
  EXPECT_EQ(minisign::verify(data, legacy, right_->public_base64), Outcome::verified);
  // A signature from another key gives key_mismatch, which is kept apart from invalid, the outcome
  // for changed data.
  EXPECT_EQ(minisign::verify(data, sign(*other_, data), right_->public_base64), Outcome::key_mismatch);
  EXPECT_EQ(minisign::verify(other_data, prehashed, right_->public_base64), Outcome::invalid);
  EXPECT_EQ(minisign::verify(other_data, legacy, right_->public_base64), Outcome::invalid);
  // White space around both texts is trimmed.
  EXPECT_EQ(minisign::verify(data, "\n " + prehashed + "\r\n", "\t" + right_->public_base64 + "\n"),
            Outcome::verified);

  const auto sig = minisign::parse_signature(prehashed);
  ASSERT_TRUE(sig);
  EXPECT_TRUE(sig->prehashed);
  EXPECT_EQ(sig->trusted_comment, "timestamp:1 file:app-update.nsis.exe");
  // prehashed is what tells the two forms apart once parsed.
  EXPECT_FALSE(minisign::parse_signature(legacy)->prehashed);
}

TEST_F(Minisign, TheGlobalSignatureCoversTheTrustedComment) {
  const auto data = pseudo_random_bytes(1000);
  // Decoding to text lets the trusted comment be edited in place; "timestamp:2" has the same 11
  // characters as the text it replaces, so the layout stays intact.
  std::string decoded = unbase64(sign(*right_, data, false, "timestamp:1"));
  const auto pos = decoded.find("timestamp:1");
  ASSERT_NE(pos, std::string::npos);
  decoded.replace(pos, 11, "timestamp:2");
  // The data signature still matches, so the expected outcome is invalid_global, not invalid.
  EXPECT_EQ(minisign::verify(data, base64(decoded), right_->public_base64), Outcome::invalid_global);
}

TEST_F(Minisign, RefusesMalformedKeysAndSignatures) {
  const auto data = pseudo_random_bytes(64);
  const std::string good_sig = sign(*right_, data);
  const std::string key_file = read_text(right_->public_file);
  // The second line of the public key file, after its first newline.
  const std::string key_line = key_file.substr(key_file.find('\n') + 1);

  const std::string bad_keys[] = {
      "",
      "not base64!",
      base64(key_line),                                      // no comment line
      base64("untrusted comment: k\nRWQ=\n"),                // short key
      // One character of the key id changed (to another one than it was: the key is new on every run).
      base64("untrusted comment: k\n" + key_line.substr(0, 10) + (key_line[10] == 'x' ? "y" : "x") + key_line.substr(11)),
      base64("untrusted comment: k\n\xff\xfe\n"),            // not UTF-8
      right_->public_base64 + "=",                           // trailing garbage
  };
  for (std::size_t i = 0; i < std::size(bad_keys); ++i) {
    const auto outcome = minisign::verify(data, good_sig, bad_keys[i]);
    // The index is printed so that a failing entry can be identified.
    EXPECT_NE(outcome, Outcome::verified) << i;
  }
  // Only the empty key and the key without its comment line are pinned to bad_key; the others need
  // only fail to verify.
  EXPECT_EQ(minisign::verify(data, good_sig, bad_keys[0]), Outcome::bad_key);
  EXPECT_EQ(minisign::verify(data, good_sig, bad_keys[2]), Outcome::bad_key);

  const std::string bad_sigs[] = {"", "%%%", base64("untrusted comment: x\n"),
                                  base64("untrusted comment: x\nRUQ=\ntrusted comment: t\nAAAA\n")};
  // Empty, non-Base64, comment only, and a signature line too short to parse must all give
  // bad_signature.
  for (const auto& s : bad_sigs) EXPECT_EQ(minisign::verify(data, s, right_->public_base64), Outcome::bad_signature);
}
