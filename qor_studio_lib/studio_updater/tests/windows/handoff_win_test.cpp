// The installer hand-off through the Windows shell, under wine. The test
// program plays three parts, chosen by how it is started:
//   - as the installer: its file name ends in "-installer.exe"; it writes
//     its own path and the arguments it was given to the file named by
//     QOR_HANDOFF_RECORD and ends;
//   - as the updating program ("--hand-over <program arguments>"): it reads
//     its arguments as the desktop program does and hands over its own bytes
//     as the verified installer of release 9.9.9 through the platform's
//     launcher, which ends the process;
//   - as the test (no arguments): it starts the second part and reads what
//     the first part recorded.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/program_arguments.hpp"
#include "studio_updater/handoff.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

fs::path own_path() {
  std::wstring buffer(32768, L'\0');
  buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return fs::path(buffer);
}

std::vector<std::wstring> own_arguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> out(argv, argv + count);
  LocalFree(argv);
  return out;
}

fs::path record_file() {
  wchar_t buffer[32768];
  const DWORD n = GetEnvironmentVariableW(L"QOR_HANDOFF_RECORD", buffer, 32768);
  return n ? fs::path(std::wstring(buffer, n)) : fs::path();
}

int act_as_installer() {
  const auto args = own_arguments();
  std::ofstream out(record_file(), std::ios::binary);
  out << utf8(own_path().wstring()) << "\n";
  for (std::size_t i = 1; i < args.size(); ++i) out << utf8(args[i]) << "\n";
  return 0;
}

int hand_over(const std::vector<std::string>& args) {
  std::ifstream in(own_path(), std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  qor::update::Release release;
  release.version = "9.9.9";
  studio_updater::Settings settings = studio_updater::default_settings();
  settings.program_args.assign(args.begin() + 2, args.end());
  const auto marker = record_file().wstring() + L".before-exit";
  settings.before_exit = [marker] { std::ofstream(fs::path(marker)) << "done"; };
  const auto error = studio_updater::hand_over(release, std::move(bytes), settings);
  return error ? 3 : 4;  // the platform's launcher never returns
}

// Runs this program with `arguments` (a command line tail) and waits for it.
DWORD run_self(const std::wstring& arguments) {
  std::wstring line = L"\"" + own_path().wstring() + L"\" " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 1000;
  WaitForSingleObject(pi.hProcess, 30000);
  DWORD code = 1001;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

std::vector<std::string> read_lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// The user's temporary folder for the children of one test, restored after.
class TempFolder {
 public:
  explicit TempFolder(const fs::path& folder) {
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
      wchar_t buffer[32768];
      const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
      saved_.emplace_back(name, n ? std::optional<std::wstring>(std::wstring(buffer, n)) : std::nullopt);
      SetEnvironmentVariableW(name, folder.wstring().c_str());
    }
  }
  ~TempFolder() {
    for (const auto& [name, value] : saved_) SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }

 private:
  std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> saved_;
};

TEST(WinHandOff, StartsTheInstallerWithItsArgumentsAndEnds) {
  const fs::path dir = fs::temp_directory_path() / ("qor-handoff-" + std::to_string(GetCurrentProcessId()));
  // A user whose name is outside the ANSI code page: the installer is
  // written, started and restarted under that folder.
  const fs::path temp = dir / L"Иван" / L"Temp";
  fs::create_directories(temp);
  const fs::path record = dir / "record.txt";
  SetEnvironmentVariableW(L"QOR_HANDOFF_RECORD", record.wstring().c_str());

  // The program's own arguments travel after "/ARGS", each one intact.
  {
    TempFolder user_temp(temp);
    EXPECT_EQ(run_self(LR"(--hand-over plain "two words" "say \"hi\"" "C:\my dir\\" "Привет мир" C:\Users\Иван\план.txt)"),
              0u);
  }
  EXPECT_TRUE(fs::exists(record.wstring() + L".before-exit"));
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (read_lines(record).size() < 11 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  const auto lines = read_lines(record);
  ASSERT_EQ(lines.size(), 11u) << "the installer did not record its start";

  const fs::path installer = fs::u8path(lines[0]);
  EXPECT_EQ(installer.filename().u8string(), u8"QOR STUDIO-9.9.9-installer.exe");
  EXPECT_EQ(installer.parent_path().filename().u8string().rfind(u8"QOR STUDIO-9.9.9-updater-", 0), 0u);
  EXPECT_EQ(installer.parent_path().parent_path().wstring(), temp.wstring()) << lines[0];
  const std::vector<std::string> args(lines.begin() + 1, lines.end());
  EXPECT_EQ(args, (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS", "plain", "two words", "say \"hi\"",
                                            "C:\\my dir\\", "Привет мир", "C:\\Users\\Иван\\план.txt"}));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST(WinHandOff, RefusesWhatIsNoInstaller) {
  qor::update::Release release;
  release.version = "9.9.9";
  const std::vector<std::uint8_t> text{'#', '!', '/', 'b', 'i', 'n'};
  EXPECT_EQ(studio_updater::hand_over(release, text, studio_updater::default_settings()),
            std::optional<std::string>("invalid updater binary format"));
}

int main(int argc, char** argv) {
  const std::wstring name = own_path().filename().wstring();
  if (name.size() > 14 && name.ends_with(L"-installer.exe")) return act_as_installer();
  const auto args = qor::core::program_arguments(argc, argv);
  if (args.size() > 1 && args[1] == "--hand-over") return hand_over(args);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
