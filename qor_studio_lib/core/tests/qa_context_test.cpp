/*
 * Tests the start-up parse of the isolated-QA switch and the one-time initialisation of the QA
 * context. Each test starts and ends from a reset context. init_with turns a list of strings into
 * the argc/argv pair that qor::qa::initialise reads, and the tests compare the error word it
 * returns, where empty means accepted. The cases show that only the exact switch is refused with
 * kModeMismatch, in any position including the program path. They also show that a second
 * initialisation is refused, and that a profile directory set through the testing hook is visible
 * and blocks initialisation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/qa_context.hpp"

namespace {

// The pointers point into `args`, which lives until initialise returns. argv.size() is passed as
// argc and no trailing null pointer is added, so the count alone bounds the array.
std::string_view init_with(std::vector<std::string> args) {
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return qor::qa::initialise(static_cast<int>(argv.size()), argv.data());
}

class QaContextTest : public ::testing::Test {
 protected:
  void SetUp() override { qor::qa::testing::reset(); }
  void TearDown() override { qor::qa::testing::reset(); }
};

TEST_F(QaContextTest, OnlyTheExactSwitchAnywhereIsRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {{"qor_studio"}, ""},
      {{"qor_studio", "--studio-isolated-qa"}, qor::qa::kModeMismatch},
      {{"qor_studio", "--other", "--studio-isolated-qa", "x"}, qor::qa::kModeMismatch},
      {{"--studio-isolated-qa"}, qor::qa::kModeMismatch},  // as the program path
      {{"qor_studio", "--studio-isolated-qa=/tmp/qa"}, ""},
      {{"qor_studio", "--studio-isolated-qa "}, ""},
      {{"qor_studio", "--Studio-isolated-qa"}, ""},
      {{"qor_studio", "--STUDIO-ISOLATED-QA"}, ""},
      {{"qor_studio", "-studio-isolated-qa"}, ""},
      {{"qor_studio", "--studio-isolated-q"}, ""},
  };
  for (const auto& c : cases) {
    // The context is reset for each case as well as in SetUp, because an accepted case initialises
    // it and the next case would otherwise get kAlreadyInitialized.
    qor::qa::testing::reset();
    std::string joined;
    // Each argument is bracketed in the failure message so that a trailing space, as in the sixth
    // case, stays visible.
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(init_with(c.args), c.expected) << joined;
    EXPECT_FALSE(qor::qa::profile_present()) << joined;
  }
}

TEST_F(QaContextTest, InitialisingTwiceIsRefused) {
  EXPECT_EQ(init_with({"qor_studio"}), "");
  // The first call succeeded, so the context counts as initialised and this identical call is
  // refused.
  EXPECT_EQ(init_with({"qor_studio"}), qor::qa::kAlreadyInitialized);
  // The switch is checked before the second-initialisation rule.
  EXPECT_EQ(init_with({"qor_studio", "--studio-isolated-qa"}), qor::qa::kModeMismatch);
}

TEST_F(QaContextTest, NormalModeHasNoProfile) {
  EXPECT_EQ(qor::qa::profile_directory(), nullptr);  // unset
  ASSERT_EQ(init_with({"qor_studio"}), "");
  EXPECT_EQ(qor::qa::profile_directory(), nullptr);  // absent
}

TEST_F(QaContextTest, TestProfileIsVisible) {
  // The testing hook sets a profile directly, without going through initialise.
  qor::qa::testing::set_profile_directory(std::filesystem::path("/tmp/qa-profile"));
  ASSERT_NE(qor::qa::profile_directory(), nullptr);
  EXPECT_EQ(*qor::qa::profile_directory(), std::filesystem::path("/tmp/qa-profile"));
  // A set context cannot be initialised again.
  EXPECT_EQ(init_with({"qor_studio"}), qor::qa::kAlreadyInitialized);
}

}  // namespace
