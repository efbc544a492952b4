/*
 * Takes the bytes of a verified installer, unpacks one wrapped in a zip, writes it into a fresh
 * folder under the temporary directory, builds the command line for its kind and starts it through
 * the current InstallerLauncher, which then ends the process. String conversion, the system root,
 * the launcher and folder creation each have a _WIN32 form and another form. The launcher sits in
 * a mutex-guarded shared slot that set_installer_launcher replaces and installer_launcher fills on
 * first use. hand_over returns error text for any failure before the launch.
 */
#include "studio_updater/handoff.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <random>
#else
#include <spawn.h>
#include <unistd.h>

// Passed to posix_spawnp so xdg-open inherits this process's environment.
extern char** environ;
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "studio_updater/zip_member.hpp"

namespace studio_updater {
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  // Two passes: the first call only measures the UTF-16 length, the second converts into a buffer
  // of that size; a failed measure gives an empty string.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

fs::path to_path(const std::string& utf8) { return fs::path(widen(utf8)); }

// The SYSTEMROOT directory, read as UTF-16 (never through the ANSI code page).
fs::path system_root() {
  std::wstring value(MAX_PATH, L'\0');
  // With a buffer too small the call returns the size needed including the terminator, so the
  // buffer is grown once and read again; failure either way falls back to C:\Windows.
  DWORD n = GetEnvironmentVariableW(L"SYSTEMROOT", value.data(), static_cast<DWORD>(value.size()));
  if (n >= value.size()) {
    value.resize(n);
    n = GetEnvironmentVariableW(L"SYSTEMROOT", value.data(), static_cast<DWORD>(value.size()));
  }
  if (n == 0 || n >= value.size()) return fs::path(L"C:\\Windows");
  value.resize(n);
  return fs::path(value);
}

std::string path_text(const fs::path& path) {
  const std::wstring w = path.wstring();
  if (w.empty()) return {};
  // The same two-pass scheme as widen, in the other direction.
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The platform's opener: the shell's "open" verb, normal window. The call
// returns once the installer has been started (not when it ends), so the
// process may end right after it.
class PlatformLauncher final : public InstallerLauncher {
 public:
  void open(const fs::path& file, const std::string& arguments) override {
    const std::wstring path = file.wstring();
    const std::wstring args = widen(arguments);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // NOASYNC makes the call finish starting the installer before it returns, as the process exits
    // right after; NO_UI suppresses error dialogs.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = path.c_str();
    info.lpParameters = args.empty() ? nullptr : args.c_str();
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&info);
  }
  void exit_process(int status) override {
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(status));
  }
};

// A new folder "<prefix>-updater-<random>" in `temp`.
std::optional<fs::path> make_installer_folder(const fs::path& temp, const std::string& prefix) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + "-updater-";
    // Six characters from the 62 in kChars; a name already taken makes create_directory return
    // false with no error, so another name is tried, up to 100 times.
    for (int i = 0; i < 6; ++i) name.push_back(kChars[random() % (sizeof(kChars) - 1)]);
    const fs::path dir = temp / to_path(name);
    std::error_code ec;
    if (fs::create_directory(dir, ec)) return dir;
    if (ec) return std::nullopt;  // not merely taken
  }
  return std::nullopt;
}

#else

fs::path to_path(const std::string& utf8) { return fs::path(utf8); }

fs::path system_root() {
  const char* root = std::getenv("SYSTEMROOT");
  return fs::path(root && *root ? root : "C:\\Windows");
}
std::string path_text(const fs::path& path) { return path.string(); }

// The platform's opener. This Linux build has no Windows shell to start an
// installer with: it asks the desktop's opener (xdg-open) for the file, the
// nearest thing to ShellExecute "open", and does not wait for it.
class PlatformLauncher final : public InstallerLauncher {
 public:
  void open(const fs::path& file, const std::string&) override {
    const std::string path = file.string();
    const char* argv[] = {"xdg-open", path.c_str(), nullptr};
    pid_t pid = 0;
    posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ);
  }
  void exit_process(int status) override {
    std::fflush(nullptr);
    std::_Exit(status);
  }
};

std::optional<fs::path> make_installer_folder(const fs::path& temp, const std::string& prefix) {
  // mkdtemp replaces the six X's in place and creates the directory, so pattern holds the new path
  // afterwards.
  std::string pattern = (temp / (prefix + "-updater-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return std::nullopt;
  return fs::path(pattern);
}

#endif

std::mutex launcher_mutex;
std::shared_ptr<InstallerLauncher> current_launcher;

const char* mode_argument_msi(InstallMode mode) {
  switch (mode) {
    case InstallMode::basic_ui: return "/qb+";
    case InstallMode::quiet: return "/quiet";
    case InstallMode::passive: return "/passive";
  }
  // Reached only for a value outside the enum's cases, which then defaults to passive.
  return "/passive";
}

void join(std::string& line, std::string_view part) {
  // Parts are separated by one space, and the first part gets none in front.
  if (!line.empty()) line.push_back(' ');
  line.append(part);
}

}  // namespace

void set_installer_launcher(std::shared_ptr<InstallerLauncher> launcher) {
  std::lock_guard lock(launcher_mutex);
  current_launcher = std::move(launcher);
}

std::shared_ptr<InstallerLauncher> installer_launcher() {
  std::lock_guard lock(launcher_mutex);
  // Filled with the platform launcher on first use; the returned shared_ptr keeps a launcher alive
  // even if another thread replaces it meanwhile.
  if (!current_launcher) current_launcher = std::make_shared<PlatformLauncher>();
  return current_launcher;
}

InstallerKind installer_kind(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kCompound[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // Taken as zip when 'P','K' is followed by one of three two-byte pairs; a leading 'M','Z' counts
  // as nsis and the eight-byte kCompound prefix as msi.
  if (b.size() >= 4 && b[0] == 'P' && b[1] == 'K' &&
      ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8))) {
    return InstallerKind::zip;
  }
  if (b.size() >= 2 && b[0] == 'M' && b[1] == 'Z') return InstallerKind::nsis;
  if (b.size() >= 8 && std::equal(std::begin(kCompound), std::end(kCompound), b.begin())) return InstallerKind::msi;
  return InstallerKind::unknown;
}

std::string escape_argument(std::string_view arg) {
  // Arguments without space, tab, newline, vertical tab or quote pass unchanged; an empty one
  // becomes a pair of quotes.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote: a\"b becomes
    // "a\\\"b".
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::string nsis_arguments(const Settings& settings) {
  std::string line;
  switch (settings.install_mode) {
    // Example: quiet mode with program argument a b and installer argument /X gives /S /R /UPDATE
    // /ARGS "a b" /X; installer_args are joined unescaped.
    case InstallMode::passive: join(line, "/P /R"); break;
    case InstallMode::quiet: join(line, "/S /R"); break;
    case InstallMode::basic_ui: break;
  }
  join(line, "/UPDATE");
  join(line, "/ARGS");
  for (const auto& a : settings.program_args) join(line, escape_argument(a));
  for (const auto& a : settings.installer_args) join(line, a);
  return line;
}

std::optional<std::string> hand_over(const qor::update::Release& release, std::vector<std::uint8_t> bytes,
                                     const Settings& settings) {
  InstallerKind kind = installer_kind(bytes);
  if (kind == InstallerKind::zip) {
    // A packed release: the installer is the archive's first ".exe" or ".msi".
    auto member = installer_from_zip(bytes);
    if (!member) return "invalid updater binary format";
    bytes = std::move(member->bytes);
    kind = installer_kind(bytes);
    // A zip found inside the zip is not unpacked again; it counts as unknown.
    if (kind == InstallerKind::zip) kind = InstallerKind::unknown;
  }
  if (kind == InstallerKind::unknown) return "invalid updater binary format";

  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return "no temporary folder: " + ec.message();
  // Product name and version name both folder and file: P-1.2 gives
  // P-1.2-updater-<random>/P-1.2-installer.exe.
  const std::string prefix = settings.product_name + "-" + release.version;
  const auto folder = make_installer_folder(temp, prefix);
  if (!folder) return "cannot create the installer folder";
  const fs::path file = *folder / to_path(prefix + "-installer" + (kind == InstallerKind::msi ? ".msi" : ".exe"));
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // close flushes the stream, and its state then tells whether every byte reached the file.
    if (!out) return "cannot write the installer file";
  }
  // The in-memory copy is released before the installer runs.
  bytes.clear();
  bytes.shrink_to_fit();

  fs::path program = file;
  std::string arguments;
  if (kind == InstallerKind::nsis) {
    arguments = nsis_arguments(settings);
  } else {
    // MSI packages are started through msiexec from the system folder, with the file path as an
    // escaped argument.
    program = system_root() / "System32" / "msiexec.exe";
    std::string launch_args;
    // The program arguments are escaped one by one, joined, and escaped again as a whole for
    // LAUNCHAPPARGS.
    for (const auto& a : settings.program_args) join(launch_args, escape_argument(a));
    join(arguments, "/i");
    join(arguments, escape_argument(path_text(file)));
    join(arguments, mode_argument_msi(settings.install_mode));
    join(arguments, "/promptrestart");
    join(arguments, "AUTOLAUNCHAPP=True");
    join(arguments, "LAUNCHAPPARGS=" + escape_argument(launch_args));
    for (const auto& a : settings.installer_args) join(arguments, a);
  }

  // The settings' before_exit hook, if any, runs before the installer is opened and the process
  // ends.
  if (settings.before_exit) settings.before_exit();
  auto launcher = installer_launcher();
  launcher->open(program, arguments);
  // Status 0; the return below is reached only with a launcher whose exit_process returns.
  launcher->exit_process(0);
  return std::nullopt;
}

}  // namespace studio_updater
