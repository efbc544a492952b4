#include <gtest/gtest.h>

#include <cstdlib>

#include "destinations/launcher.hpp"

namespace {

// A scheme that no application handles: GIO refuses it, and nothing starts.
TEST(GioLauncher, AnAddressWithoutHandlerIsRefused) {
  const auto launcher = qor::destinations::make_platform_launcher();
  EXPECT_FALSE(launcher->open("x-qor-no-handler-test://nothing/here"));
  EXPECT_FALSE(launcher->open("not an address"));
}

}  // namespace
