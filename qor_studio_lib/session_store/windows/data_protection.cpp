// DPAPI under the current user: no description, no extra entropy, no prompt
// structure and CRYPTPROTECT_UI_FORBIDDEN alone, for protecting and for
// unprotecting. The plaintext that DPAPI hands back is copied into the
// caller's memory and zeroed before LocalFree.
#include <windows.h>
#include <dpapi.h>

#include "session_store/platform.hpp"

namespace qor::session_store::platform {

std::optional<std::vector<unsigned char>> protect(std::span<const unsigned char> plaintext,
                                                  const std::filesystem::path&) {
  if (plaintext.size() > MAXDWORD) return std::nullopt;
  // DPAPI only reads its input blob.
  DATA_BLOB in{static_cast<DWORD>(plaintext.size()), const_cast<BYTE*>(plaintext.data())};
  DATA_BLOB out{0, nullptr};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return std::nullopt;
  std::optional<std::vector<unsigned char>> result;
  if (out.pbData != nullptr) result.emplace(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return result;
}

bool unprotect(std::span<const unsigned char> protected_bytes, const std::filesystem::path&, std::string& plaintext) {
  if (protected_bytes.empty() || protected_bytes.size() > MAXDWORD) return false;
  DATA_BLOB in{static_cast<DWORD>(protected_bytes.size()), const_cast<BYTE*>(protected_bytes.data())};
  DATA_BLOB out{0, nullptr};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
  bool ok = out.pbData != nullptr && out.cbData > 0;
  if (ok) plaintext.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  if (out.pbData != nullptr) SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return ok;
}

}  // namespace qor::session_store::platform
