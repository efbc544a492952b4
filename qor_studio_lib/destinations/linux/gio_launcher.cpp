// Linux opener: GIO's default handler for the address's URI scheme. The
// address goes to GIO as one URI; no shell runs and no command line is
// built from it.
#include <gio/gio.h>

#include "destinations/launcher.hpp"

namespace qor::destinations {
namespace {

class GioLauncher final : public Launcher {
 public:
  bool open(const std::string& address) override {
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
    if (error != nullptr) g_error_free(error);
    return ok == TRUE;
  }
};

}  // namespace

std::shared_ptr<Launcher> make_platform_launcher() { return std::make_shared<GioLauncher>(); }

}  // namespace qor::destinations
