#pragma once
// Handing the verified installer to the system: write it to a fresh
// temporary folder, run the shell's clean-up, start it through the
// platform's opener with the installer arguments, end the process.
//
// The start and the exit go through a process-wide launcher. The program
// uses the platform's; tests and test automation install their own with
// set_installer_launcher() to see the file and arguments without starting
// anything or ending the process:
//
//   class Recorder : public studio_updater::InstallerLauncher {
//     void open(const std::filesystem::path& file, const std::string& args) override { ... }
//     void exit_process(int status) override { ... }  // returning keeps the process alive
//   };
//   studio_updater::set_installer_launcher(std::make_shared<Recorder>());
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qor/update/manifest.hpp"
#include "studio_updater/settings.hpp"

namespace studio_updater {

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // Starts `file` with the verb "open" and `arguments` (one command line),
  // in a normal window, without waiting and without looking at the result.
  virtual void open(const std::filesystem::path& file, const std::string& arguments) = 0;
  // Ends the process at once with `status`. The platform's never returns.
  virtual void exit_process(int status) = 0;
};

// Replaces the process-wide launcher (nullptr restores the platform's).
void set_installer_launcher(std::shared_ptr<InstallerLauncher> launcher);
std::shared_ptr<InstallerLauncher> installer_launcher();

enum class InstallerKind { nsis, msi, zip, unknown };
InstallerKind installer_kind(std::span<const std::uint8_t> bytes);

// Quotes one argument for a Windows command line (the rules that
// CommandLineToArgvW reads back).
std::string escape_argument(std::string_view argument);

// The NSIS installer's arguments for the settings, joined with single spaces:
// mode arguments, "/UPDATE", "/ARGS", the program's arguments (escaped), the
// configured installer arguments.
std::string nsis_arguments(const Settings& settings);

// Hands over the installer. Returns nullopt once the installer was started
// (the platform's launcher never returns from exit_process), else the reason
// it could not be handed over.
std::optional<std::string> hand_over(const qor::update::Release& release, std::vector<std::uint8_t> bytes,
                                     const Settings& settings);

}  // namespace studio_updater
