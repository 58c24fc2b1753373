// One-line JSON as people read it, beside the text form of values.
#include <gtest/gtest.h>

#include <limits>

#include "util/text_form.hpp"

namespace qiv {
namespace {

TEST(JsonLine, SeparatorsNumbersAndTexts) {
  const struct {
    Json value;
    const char* line;
  } cases[] = {
      {Json::parse(R"({"a":1,"b":[1,2.5,true,null],"c":{}})"), R"({"a": 1, "b": [1, 2.5, true, null], "c": {}})"},
      {Json::array(), "[]"},
      {Json(65.0), "65.0"},
      {Json(0.00001), "1e-05"},
      {Json(1e16), "1e+16"},
      {Json(-0.25), "-0.25"},
      {Json(50), "50"},
      {Json("让球方"), "\"让球方\""},  // non-ASCII written as itself
      {Json("a\"b\\c\n\t\x01"), R"("a\"b\\c\n\t\u0001")"},
      {Json(std::numeric_limits<double>::infinity()), "Infinity"},
      {Json(std::string("a\xff")), "\"a\uFFFD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_line(c.value), c.line) << c.line;
  // Members keep their order.
  Json ordered = Json::object();
  ordered["z"] = 1;
  ordered["a"] = 2;
  EXPECT_EQ(json_line(ordered), R"({"z": 1, "a": 2})");
}

TEST(JsonLine, SortedAsciiForm) {
  Json nested = Json::object();
  nested["submit"] = 0;
  nested["FT_bet"] = 0;
  nested["execute_market"] = 0;
  nested["FT_order_view"] = 0;
  Json value = Json::object();
  value["b"] = Json::array({nested});
  value["\u00e9"] = "维护\n\U0001F600";
  value["a"] = true;
  // Upper case before lower case, nested maps sorted too, names and values escaped,
  // a code point above U+FFFF as its UTF-16 pair.
  EXPECT_EQ(json_line_sorted_ascii(value),
            R"({"a": true, "b": [{"FT_bet": 0, "FT_order_view": 0, "execute_market": 0, "submit": 0}], )"
            R"("\u00e9": "\u7ef4\u62a4\n\ud83d\ude00"})");
  EXPECT_EQ(json_line_sorted_ascii(Json(std::string("a\xff"))), R"("a\ufffd")");
}

}  // namespace
}  // namespace qiv
