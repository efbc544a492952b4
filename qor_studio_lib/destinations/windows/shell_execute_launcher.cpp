// Windows opener: ShellExecuteW with the verb "open", no owner window, no
// parameters, no working directory, shown normally. Only a return value
// greater than 32 means the request was accepted.
#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <string>

#include "destinations/launcher.hpp"

namespace qor::destinations {
namespace {

std::optional<std::wstring> utf16(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n) != n)
    return std::nullopt;
  return out;
}

class ShellExecuteLauncher final : public Launcher {
 public:
  bool open(const std::string& address) override {
    if (address.size() > 0x7fffffff || address.find('\0') != std::string::npos) return false;
    const auto file = utf16(address);
    if (!file || file->empty()) return false;
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", file->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
  }
};

}  // namespace

std::shared_ptr<Launcher> make_platform_launcher() { return std::make_shared<ShellExecuteLauncher>(); }

}  // namespace qor::destinations
