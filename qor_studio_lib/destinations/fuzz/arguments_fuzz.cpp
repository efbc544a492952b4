// libFuzzer target: the argument rules of the destination commands. Checks
// that whatever they accept has the one narrow form they promise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "destinations/destinations.hpp"

namespace {

constexpr std::string_view kOrigin = "https://app.qorstudio.ru";

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  namespace d = qor::destinations;

  if (d::is_sign_in_code(input)) {
    require(input.size() == 10);
    for (char c : input) require(d::kSignInCodeAlphabet.find(c) != std::string_view::npos);
  }

  // As a whole address, and as the rest after the release folder.
  for (const std::string& url : {std::string(input), std::string(kOrigin) + "/downloads/windows/" + std::string(input)}) {
    if (!d::is_release_installer_url(url, kOrigin)) continue;
    const std::string_view rest = std::string_view(url).substr(kOrigin.size() + 19);
    require(url.rfind(std::string(kOrigin) + "/downloads/windows/", 0) == 0);
    require(rest.find_first_of("?#%\\ :@") == std::string_view::npos);
    require(rest.find("..") == std::string_view::npos);
    const auto slash = rest.find('/');
    require(slash != std::string_view::npos && slash > 0 && rest.find('/', slash + 1) == std::string_view::npos);
    const std::string_view file = rest.substr(slash + 1);
    require(file.rfind("qor-studio-", 0) == 0);
    require(file.size() >= 26 && file.substr(file.size() - 26) == "-windows-unsigned-nsis.exe");
  }
  return 0;
}
