/*
 * Tests parse_explained: valid JSON with UTF-8 text parses to a Json, while empty input, an
 * unclosed object, a byte-order mark, an invalid byte, a trailing comma and NaN each give a
 * ParseFailure with a reason.
 */
#include "util/json_text.hpp"

#include <gtest/gtest.h>

namespace qiv::json {
namespace {

TEST(JsonText, ExplainsFailures) {
  auto ok = parse_explained(R"({"a": [1, "队"]})");
  ASSERT_TRUE(std::holds_alternative<Json>(ok));
  EXPECT_EQ(std::get<Json>(ok)["a"][1], "队");
  for (const char* bad : {"", "{", "\xEF\xBB\xBF{}", "{\"a\": \"\xff\"}", "[1,]", "NaN"}) {
    auto r = parse_explained(bad);
    ASSERT_TRUE(std::holds_alternative<ParseFailure>(r)) << bad;
    EXPECT_FALSE(std::get<ParseFailure>(r).reason.empty());
  }
}

}  // namespace
}  // namespace qiv::json
