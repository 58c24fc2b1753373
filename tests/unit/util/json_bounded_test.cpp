#include "util/json_bounded.hpp"

#include <gtest/gtest.h>

namespace qiv {
namespace {

TEST(JsonBounded, CountsNestingOutsideStrings) {
  EXPECT_EQ(json::nesting_depth("1"), 0u);
  EXPECT_EQ(json::nesting_depth("{\"a\":[1,{\"b\":[]}]}"), 4u);
  EXPECT_EQ(json::nesting_depth("[\"[[[\\\"[[\", {}]"), 2u);
}

TEST(JsonBounded, RefusesTooDeepDocumentsBeforeParsing) {
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(json::parse_bounded(deep));
  std::string ok = std::string(json::kMaxNesting, '[') + std::string(json::kMaxNesting, ']');
  EXPECT_TRUE(json::parse_bounded(ok));
  EXPECT_FALSE(json::parse_bounded("[" + ok + "]"));
  EXPECT_FALSE(json::parse_bounded("{"));
  EXPECT_EQ(*json::parse_bounded("{\"a\":\"]]]\"}"), (Json{{"a", "]]]"}}));
}

}  // namespace
}  // namespace qiv
