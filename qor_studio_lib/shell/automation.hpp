#pragma once
// Test automation of local-service builds: a line-based JSON channel on a
// unix socket through which an end-to-end test drives the main window.
//
// Requests (one JSON object per line, answered with the same "id"):
//   {"id":1,"op":"eval","script":"<async function body>"} -> {"id":1,"ok":true,"value":<JSON>}
//   {"id":2,"op":"url"} / {"op":"title"}                   -> the current address / title
//   {"id":5,"op":"startup"}                                -> {"firstDocumentServedUnixNs":n} or null
//   {"id":3,"op":"navigate","url":"..."}                    -> starts a navigation
//   {"id":4,"op":"close"}                                   -> closes the window as the user does
// Events (lines without "id"):
//   {"event":"load","url":"..."}                  a page finished loading
//   {"event":"open","kind":"browser","target":"<address>"}       an address it would open in the browser
//   {"event":"open","kind":"installer","target":"<file>","arguments":"..."}  the installer it would start
//   {"event":"exit","status":0}                    the update hand-off ends the process right after
#include <memory>
#include <string>
#include <variant>

#include "shell/window_shell.hpp"

namespace qor::shell {

class Automation {
 public:
  virtual ~Automation() = default;
};

// Listens on `socket_path` (created; removed again at exit) and drives `main`.
// Also replaces the program's launchers (browser opener, installer start) so
// that nothing is started outside the program.
std::variant<std::unique_ptr<Automation>, std::string> start_automation(const std::string& socket_path, Window& main,
                                                                        WindowShell& shell);

}  // namespace qor::shell
