#pragma once
// The program's command line as UTF-8 text.
//
// On Windows the narrow argv of main() is in the ANSI code page: every
// character outside it (a Cyrillic name on a Western system, anything
// beyond the BMP everywhere) arrives as "?". There the arguments are read
// from the UTF-16 command line instead and converted once; argc and argv are
// not looked at. Elsewhere argv is already the system's text and is copied.
#include <string>
#include <string_view>
#include <vector>

namespace qor::core {

// Every argument, the program path first.
std::vector<std::string> program_arguments(int argc, const char* const* argv);

// A NULL-terminated char* array over `arguments`, for code that takes
// argc/argv; valid while `arguments` lives unchanged.
class ArgumentVector {
 public:
  explicit ArgumentVector(std::vector<std::string>& arguments);
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;
  int& argc() { return argc_; }
  char**& argv() { return argv_; }

 private:
  std::vector<char*> pointers_;
  int argc_ = 0;
  char** argv_ = nullptr;
};

#ifdef _WIN32
// UTF-16 to UTF-8 and back; unpaired surrogates become U+FFFD.
std::string utf8_from_utf16(std::wstring_view text);
std::wstring utf16_from_utf8(std::string_view text);
#endif

}  // namespace qor::core
