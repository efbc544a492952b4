#include "destinations/launcher.hpp"

#include <mutex>

namespace qor::destinations {
namespace {

std::mutex g_mutex;
std::shared_ptr<Launcher> g_launcher;  // null: the platform opener, created on first use

}  // namespace

void set_launcher(std::shared_ptr<Launcher> launcher) {
  std::lock_guard lock(g_mutex);
  g_launcher = std::move(launcher);
}

std::shared_ptr<Launcher> launcher() {
  std::lock_guard lock(g_mutex);
  if (!g_launcher) g_launcher = make_platform_launcher();
  return g_launcher;
}

}  // namespace qor::destinations
