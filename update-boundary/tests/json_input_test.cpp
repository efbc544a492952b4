#include <gtest/gtest.h>

#include <string>

#include "qor/json_input.hpp"

using qor::json_input::kMaxDepth;
using qor::json_input::nesting_within;

namespace {

std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonInput, NestingCountsArraysAndObjectsOutsideStrings) {
  const struct {
    std::string text;
    bool within;  // at most 2 levels
  } cases[] = {
      {"1", true},
      {R"({"a":[1,{"b":2}]})", false},
      {R"({"a":[1,2],"b":{"c":3}})", true},
      {R"(["[[[[", "{{{{"])", true},      // brackets inside strings
      {R"(["\"[[[", "\\", [[]]])", false},  // escaped quote, then a real third level
      {R"(["\\"], [[[]]])", false},         // an escaped backslash ends the string
      {"]]]][[", true},                     // unbalanced text is the parser's to refuse
  };
  for (const auto& c : cases) EXPECT_EQ(nesting_within(c.text, 2), c.within) << c.text;
}

TEST(JsonInput, ParseRefusesDocumentsDeeperThanTheLimit) {
  const struct {
    std::size_t depth;
    bool parsed;
  } cases[] = {{kMaxDepth, true}, {kMaxDepth + 1, false}, {1'000'000, false}};
  for (const auto& c : cases) {
    const auto document = qor::json_input::parse(arrays(c.depth));
    EXPECT_EQ(!document.is_discarded(), c.parsed) << c.depth;
  }
  EXPECT_TRUE(qor::json_input::parse("{").is_discarded());
}

}  // namespace
