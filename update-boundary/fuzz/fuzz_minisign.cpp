// Hostile key and signature texts: parsing and verification must never
// crash and never accept a forged signature.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "qor/update/minisign.hpp"
#include "qor/update/pinned_key.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first two bytes (little-endian) split the rest into a key text and a
  // signature text.
  if (size < 2) return 0;
  const std::size_t split = static_cast<std::size_t>(data[0] | (data[1] << 8));
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string_view key = rest.substr(0, split);
  const std::string_view sig = rest.substr(std::min(split, rest.size()));

  (void)qor::update::minisign::parse_public_key(key);
  (void)qor::update::minisign::parse_public_key(rest);
  (void)qor::update::minisign::parse_signature(sig);
  (void)qor::update::minisign::parse_signature(rest);
  static const std::uint8_t payload[] = {'M', 'Z', 0, 1, 2, 3};
  // Nobody holds the test key's secret inside the fuzzer: nothing may verify.
  if (qor::update::minisign::verified(payload, rest, qor::update::kTestKey)) __builtin_trap();
  (void)qor::update::minisign::verify(payload, sig, key);
  return 0;
}
