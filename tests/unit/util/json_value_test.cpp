/*
 * Tests lookups that work on any Json value. member returns null for a missing name or a
 * non-object, so calls can be chained without checks. find_member gives nullptr only when the name
 * is absent, and member_text writes a present null as empty text. is_empty_value and text_of treat
 * null, false, zeros, empty text and empty containers as empty.
 */
#include "util/json_value.hpp"

#include <gtest/gtest.h>

namespace qiv {
namespace {

TEST(JsonValue, MemberLookUpsOnAnyValue) {
  const Json reply = Json::parse(R"({"result": {"value": {"status": 200}}, "none": null})");
  EXPECT_EQ(json::member(json::member(json::member(reply, "result"), "value"), "status"), 200);
  EXPECT_TRUE(json::member(json::member(reply, "missing"), "value").is_null());
  // An array is not searched by index text, so "0" on an array gives null.
  EXPECT_TRUE(json::member(Json::array({1}), "0").is_null());
  EXPECT_EQ(json::find_member(reply, "missing"), nullptr);
  ASSERT_NE(json::find_member(reply, "none"), nullptr);
  EXPECT_EQ(json::member_text(reply, "none"), "");
  EXPECT_EQ(json::member_text(Json{{"gold", 50.0}, {"ok", true}}, "gold"), "50.0");
  // member_text writes true as "True", while text_of writes it as "true".
  EXPECT_EQ(json::member_text(Json{{"ok", true}}, "ok"), "True");
}

TEST(JsonValue, EmptyValuesAndTheirText) {
  struct Case {
    Json value;
    bool empty;
    std::string text;
  };
  const Case cases[] = {
      {Json(), true, ""},          {false, true, ""},          {true, false, "true"},
      {0, true, ""},               {0u, true, ""},             {0.0, true, ""},
      {-3, false, "-3"},           {0.5, false, "0.5"},        {"", true, ""},
      {" ", false, " "},           {"队", false, "队"},        {Json::array(), true, ""},
      {Json::object(), true, ""},  {Json::array({0}), false, "[0]"},
      {Json{{"a", 1}}, false, "{\"a\":1}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::is_empty_value(c.value), c.empty) << c.value.dump();
    EXPECT_EQ(json::text_of(c.value), c.text) << c.value.dump();
  }
}

}  // namespace
}  // namespace qiv
