#pragma once
// Local-service builds only: command-line switches that point the update
// session at a test server instead of the service origin.
//
//   --update-endpoint=<https address of the release manifest>
//   --update-service-origin=<https origin that installer addresses must name>
//   --update-ca-file=<PEM bundle of trusted roots>
//   --update-connect-to=<host:443:127.0.0.1:port>   (may be repeated)
//
// Shipped builds never call this; their update session uses the built-in
// values only.
#include <optional>
#include <string>

#include "studio_updater/settings.hpp"

namespace studio_updater {

// Applies the switches found in argv[1..argc) to `settings`. Returns the
// reason when a switch is given with an unusable value; other arguments are
// left alone.
std::optional<std::string> apply_test_switches(Settings& settings, int argc, const char* const* argv);

}  // namespace studio_updater
