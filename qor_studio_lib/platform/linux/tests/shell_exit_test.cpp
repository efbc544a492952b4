// The GTK shell's clean-up before the update hand-off ends the process: the
// main window is built as start-up does; then, as the hand-off does from a
// command on the main thread, the clean-up runs. It must destroy the window
// (and its webview) and thereby end the loop. Exit status 0 when it did.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "shell/window_shell.hpp"

int main(int argc, char** argv) {
  char templ[] = "/tmp/qor-shell-exit-XXXXXX";
  if (!mkdtemp(templ)) return 5;
  const std::filesystem::path data = templ;

  auto shell = qor::shell::make_platform_shell(argc, argv);
  qor::shell::WindowShell* raw = shell.get();
  qor::shell::Window* window = nullptr;
  std::string title_before, title_after;
  bool cleaned = false;
  // A loop still running long after the clean-up means a window survived it.
  g_timeout_add_seconds(
      60, [](gpointer) -> gboolean {
        std::fprintf(stderr, "the loop did not end after the clean-up\n");
        std::_Exit(2);
      },
      nullptr);
  const auto result = shell->run([&]() -> std::optional<std::string> {
    qor::shell::WindowOptions options;
    options.label = "main";
    options.title = "QOR STUDIO";
    options.start_url = "about:blank";
    options.data_directory = data;
    auto created = raw->create_window(options);
    if (auto* error = std::get_if<std::string>(&created)) return *error;
    window = std::get<qor::shell::Window*>(created);
    raw->post([&] {
      title_before = window->title();
      raw->before_exit();
      cleaned = true;
      title_after = window->title();
    });
    return std::nullopt;
  });
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
  if (result.status != qor::shell::RunResult::Status::exited) {
    std::fprintf(stderr, "the shell did not run: %s\n", result.setup_error.c_str());
    return 3;
  }
  if (!cleaned || title_before != "QOR STUDIO" || !title_after.empty()) {
    std::fprintf(stderr, "cleaned=%d title before \"%s\", after \"%s\"\n", cleaned, title_before.c_str(),
                 title_after.c_str());
    return 4;
  }
  return 0;
}
