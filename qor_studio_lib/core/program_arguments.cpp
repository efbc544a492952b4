/*
 * Produces the command line as UTF-8 strings. On Windows it re-reads the UTF-16 command line and
 * converts each argument; elsewhere it copies argv. ArgumentVector then exposes such a vector
 * again as a null-terminated char* array with a count.
 */
#include "core/program_arguments.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace qor::core {

#ifdef _WIN32

std::string utf8_from_utf16(std::wstring_view text) {
  // Empty input returns early, so an empty argument never reaches the conversion calls.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // This first pass, with no buffer, only measures the output size. The second call fills a string
  // of exactly that size.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring utf16_from_utf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

std::vector<std::string> program_arguments(int, const char* const*) {
  std::vector<std::string> out;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(utf8_from_utf16(wide[i]));
  // The array from CommandLineToArgvW is released with LocalFree once every string has been copied
  // out of it.
  LocalFree(wide);
  return out;
}

#else

std::vector<std::string> program_arguments(int argc, const char* const* argv) {
  std::vector<std::string> out;
  // A null entry becomes an empty string, so the result still holds argc elements.
  for (int i = 0; i < argc; ++i) out.emplace_back(argv[i] ? argv[i] : "");
  return out;
}

#endif

ArgumentVector::ArgumentVector(std::vector<std::string>& arguments) {
  for (auto& a : arguments) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
  argc_ = static_cast<int>(arguments.size());
  // Set after every push_back, so the vector no longer reallocates and argv_ stays valid. argc_
  // does not count the trailing null.
  argv_ = pointers_.data();
}

}  // namespace qor::core
