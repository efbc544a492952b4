/*
 * Tests parse_version and compare_precedence: which texts are accepted and how they print back,
 * and that a list of versions is strictly ordered, with build metadata ignored.
 */
#include <gtest/gtest.h>

#include "qor/update/semver.hpp"

using qor::update::compare_precedence;
using qor::update::parse_version;

TEST(Semver, ParsesAndNormalises) {
  const struct {
    const char* text;
    const char* normalised;  // nullptr: refused
  } cases[] = {
      {"0.1.32", "0.1.32"},
      {"1.2.3-rc.1+build.05", "1.2.3-rc.1+build.05"},
      {"10.20.30-alpha-1.0a", "10.20.30-alpha-1.0a"},
      {"01.2.3", nullptr},
      {"1.2.3-01", nullptr},
      {"1.2", nullptr},
      {"1.2.3.4", nullptr},
      {"1.2.3-", nullptr},
      {"1.2.3-a..b", nullptr},
      {"1.2.3+", nullptr},
      {" 1.2.3", nullptr},
      {"v1.2.3", nullptr},
      {"1.2.x", nullptr},
      {"18446744073709551616.0.0", nullptr},
  };
  // Refused texts include leading zeros in numeric parts, two or four parts, an empty or malformed
  // pre-release or build, a leading space or v, and a major number one past the 64-bit maximum.
  for (const auto& c : cases) {
    auto v = parse_version(c.text);
    if (!c.normalised) {
      EXPECT_FALSE(v) << c.text;
    } else {
      ASSERT_TRUE(v) << c.text;
      // to_string gives the text back unchanged, build metadata included; for example "+build.05"
      // keeps its zero.
      EXPECT_EQ(v->to_string(), c.normalised);
    }
  }
}

TEST(Semver, OrdersByPrecedence) {
  // Each is strictly lower than the next.
  const char* ordered[] = {"0.1.9",         "0.1.31",       "0.1.32-alpha", "0.1.32-alpha.1", "0.1.32-alpha.beta",
                           "0.1.32-beta.2", "0.1.32-beta.11", "0.1.32-rc.1", "0.1.32",        "0.2.0",
                           "1.0.0"};
  // Each adjacent pair is checked both ways; for example beta.2 < beta.11 is a numeric comparison,
  // and alpha.1 < alpha.beta puts a numeric part before an alphanumeric one.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_version(ordered[i]);
    auto b = parse_version(ordered[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(compare_precedence(*a, *b) < 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_TRUE(compare_precedence(*b, *a) > 0);
  }
  // Build metadata never makes a version newer.
  EXPECT_TRUE(compare_precedence(*parse_version("0.1.32+build.7"), *parse_version("0.1.32")) == 0);
}
