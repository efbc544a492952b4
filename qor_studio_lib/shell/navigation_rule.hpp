#pragma once
// Where a page shown in the program's window may take that window by itself.
#include <string_view>

#include "core/app_origin.hpp"

namespace qor::shell {

// True when a navigation that a page started (a link, a form, a script, a
// redirect) may load `uri` in the program's window: a page of this backend's
// app origin, or a document of its own (about:blank, about:srcdoc, a blob of
// the app origin). Anything else (another site, a local web server, a file)
// is not loaded at all: the service's pages open in the user's browser
// through the commands, never in the window.
bool page_navigation_allowed(std::string_view uri, core::AppOriginKind kind);

}  // namespace qor::shell
