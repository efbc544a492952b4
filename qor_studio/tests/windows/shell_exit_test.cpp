// The window shell's clean-up before the update hand-off ends the process,
// run beside a fake WebView2 loader that records the controller's calls.
// The program builds the main window as start-up does, then, as the
// hand-off does from a command on the main thread, runs the clean-up and
// ends at once. Exit status 0: no window of ours is left; 2: one is; 3: the
// window could not be built.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "shell/window_shell.hpp"

int main() {
  int argc = 1;
  char program[] = "shell_exit_test";
  char* args[] = {program, nullptr};
  char** argv = args;
  auto shell = qor::shell::make_platform_shell(argc, argv);
  qor::shell::WindowShell* raw = shell.get();
  const auto result = shell->run([raw]() -> std::optional<std::string> {
    qor::shell::WindowOptions options;
    options.label = "main";
    options.title = "QOR STUDIO";
    options.start_url = "about:blank";
    options.width = 640;
    options.height = 480;
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    options.data_directory = std::filesystem::path(self).parent_path() / "webview";
    auto created = raw->create_window(options);
    if (auto* error = std::get_if<std::string>(&created)) return *error;
    raw->post([raw] {
      raw->before_exit();
      const bool left = FindWindowW(L"QorStudioWindow", nullptr) != nullptr;
      std::fflush(nullptr);
      ExitProcess(left ? 2 : 0);
    });
    return std::nullopt;
  });
  if (result.status == qor::shell::RunResult::Status::setup_failed) {
    std::fprintf(stderr, "%s\n", result.setup_error.c_str());
    return 3;
  }
  return 4;  // the loop ended without the clean-up having run
}
