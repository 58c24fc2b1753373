/*
 * Checks the bounded JSON reader. nesting_depth counts brackets and braces only outside string
 * literals. parse_bounded refuses a document deeper than kMaxNesting before parsing it.
 * parse_outside returns either a Json or a ParseFailure with a non-empty reason, and every input
 * it refuses here is also refused by parse_bounded, so both entry points keep one acceptance rule.
 */
#include "util/json_bounded.hpp"

#include <gtest/gtest.h>

namespace qiv {
namespace {

TEST(JsonBounded, CountsNestingOutsideStrings) {
  EXPECT_EQ(json::nesting_depth("1"), 0u);
  EXPECT_EQ(json::nesting_depth("{\"a\":[1,{\"b\":[]}]}"), 4u);
  // Brackets inside the string, including those after the escaped quote, don't count, so only the
  // outer array and the empty object give depth 2.
  EXPECT_EQ(json::nesting_depth("[\"[[[\\\"[[\", {}]"), 2u);
}

TEST(JsonBounded, RefusesTooDeepDocumentsBeforeParsing) {
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(json::parse_bounded(deep));
  // Exactly kMaxNesting levels is accepted and one more level around it is refused, so the limit
  // is inclusive.
  std::string ok = std::string(json::kMaxNesting, '[') + std::string(json::kMaxNesting, ']');
  EXPECT_TRUE(json::parse_bounded(ok));
  EXPECT_FALSE(json::parse_bounded("[" + ok + "]"));
  EXPECT_FALSE(json::parse_bounded("{"));
  // A closing bracket inside a string value neither lowers the depth nor ends the object.
  EXPECT_EQ(*json::parse_bounded("{\"a\":\"]]]\"}"), (Json{{"a", "]]]"}}));
}

TEST(JsonBounded, OneRuleForEveryInputWithItsReason) {
  auto ok = json::parse_outside(R"({"a": [1, "队"]})");
  ASSERT_TRUE(std::holds_alternative<Json>(ok));
  EXPECT_EQ(std::get<Json>(ok)["a"][1], "队");
  const std::string deep = std::string(100000, '{') + std::string(100000, '}');
  // The inputs are empty text, an unclosed object, a leading byte-order mark, an invalid byte
  // inside a string, a truncated multi-byte sequence, a trailing comma, NaN and a too-deep
  // document; each must give a failure with a reason.
  for (std::string bad : {std::string(), std::string("{"), std::string("\xEF\xBB\xBF{}"),
                          std::string("{\"a\": \"\xff\"}"), std::string("[\"\xC3\"]"), std::string("[1,]"),
                          std::string("NaN"), deep}) {
    auto r = json::parse_outside(bad);
    // Only the first 20 bytes are printed on failure, so the 200000-byte deep input doesn't flood
    // the log.
    ASSERT_TRUE(std::holds_alternative<json::ParseFailure>(r)) << bad.substr(0, 20);
    EXPECT_FALSE(std::get<json::ParseFailure>(r).reason.empty());
    EXPECT_FALSE(json::parse_bounded(bad)) << bad.substr(0, 20);
  }
}

}  // namespace
}  // namespace qiv
