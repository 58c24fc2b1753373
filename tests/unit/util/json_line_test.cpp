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

}  // namespace
}  // namespace qiv
