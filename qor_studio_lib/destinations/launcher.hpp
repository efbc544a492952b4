#pragma once
// The opener of external addresses, and the one process-wide instance that
// the destination commands use.
//
// By default the instance is the platform's opener (the user's default
// browser: GIO's default handler on Linux, ShellExecuteW on Windows). Tests
// and the desktop program's end-to-end automation replace it with
// set_launcher() so they can observe what would be opened without starting a
// real browser. A test build of the shell installs its automation launcher
// once at start-up, before the window exists; set_launcher(nullptr) restores
// the platform opener.
//
// The commands call launcher() on the main thread; set_launcher() may be
// called from any thread (the instance is swapped under a lock, and a command
// that already holds the old instance finishes with it).
#include <memory>
#include <string>

namespace qor::destinations {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Asks the system to open `address` (an absolute URL, ASCII) in the user's
  // default browser. Returns true once the request was accepted; the opener
  // never waits for the browser and cannot tell whether the page loaded.
  virtual bool open(const std::string& address) = 0;
};

// The platform's own opener (a new instance each call).
std::shared_ptr<Launcher> make_platform_launcher();

// Replaces the process-wide opener; nullptr restores the platform opener.
void set_launcher(std::shared_ptr<Launcher> launcher);

// The opener in effect (never null).
std::shared_ptr<Launcher> launcher();

}  // namespace qor::destinations
