/*
 * Checks the JSON rule record that the parsers fill in. It covers the exact key order and defaults
 * of a fresh rule, and that two fresh rules share no nested value. It also covers how conditions
 * are added and de-duplicated by value, and how numbers and loose JSON values are turned into
 * their stored form. Most checks compare a compact dump byte for byte, so key order and number
 * types (50 against 50.0) are part of what is tested.
 */
#include "qiv_rule_parser_v4/rule_record.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qiv_rule_parser_v4 {
namespace {

// Keys come out in the order items() yields them, which lets the tests assert the stored key order
// and not just the key set.
std::vector<std::string> keys_of(const Json& map) {
  std::vector<std::string> out;
  for (const auto& [k, v] : map.items()) out.push_back(k);
  return out;
}

TEST(RuleRecord, EmptyRuleHasTheSeventeenKeysInOrder) {
  const Json rule = _empty_rule("滚球;方向=小球");
  EXPECT_EQ(keys_of(rule), (std::vector<std::string>{
                               "schema_version", "id", "name", "enabled", "source_text", "scope", "phase",
                               "market", "bet_target", "stake", "conditions_logic", "conditions", "steps",
                               "snapshot", "once_per_match", "cooldown_seconds", "execution"}));
  EXPECT_EQ(keys_of(rule["scope"]),
            (std::vector<std::string>{"all", "session_day", "unstarted_at_activation", "timezone", "cutoff_hour",
                                      "league", "league_any", "team"}));
  // The whole record as the rules file stores it.
  EXPECT_EQ(qiv::json::dump(rule, -1),
            R"({"schema_version":"3.3","id":"","name":"","enabled":true,"source_text":"滚球;方向=小球",)"
            R"("scope":{"all":false,"session_day":false,"unstarted_at_activation":false,)"
            R"("timezone":"America/New_York","cutoff_hour":12,"league":{"input":"","lid":"","qiv_names":[]},)"
            R"("league_any":[],"team":{"input":"","role":"either","qiv_names":[]}},"phase":"","market":"",)"
            R"("bet_target":"","stake":null,"conditions_logic":"AND","conditions":[],"steps":[],"snapshot":null,)"
            R"("once_per_match":true,"cooldown_seconds":null,)"
            R"("execution":{"real_allowed":false,"reason":"尚未完成执行能力判定"}})");
}

// Changing nested arrays and objects of one fresh rule must leave the other untouched, which shows
// that each call builds its own values.
TEST(RuleRecord, EmptyRulesShareNothing) {
  Json a = _empty_rule("");
  Json b = _empty_rule("");
  a["scope"]["league"]["qiv_names"].push_back("英超");
  a["conditions"].push_back(Json::object());
  a["execution"]["real_allowed"] = true;
  EXPECT_TRUE(b["scope"]["league"]["qiv_names"].empty());
  EXPECT_TRUE(b["conditions"].empty());
  EXPECT_FALSE(b["execution"]["real_allowed"].get<bool>());
}

TEST(RuleRecord, AddConditionShapesAndDuplicates) {
  Json rule = _empty_rule("");
  add_condition(rule, "minute", ">=", 60);
  add_condition(rule, "minute", ">=", 60.0);  // equal by value: not added
  add_condition(rule, "minute", ">=", 65);    // other value: added
  // Bounds given as the integer 65 and the string "70" are both stored as floats (65.0, 70.0), and
  // a between condition carries min/max with no value key.
  add_condition(rule, "handicap_magnitude", "between", nullptr, 65, "70");
  // With no value, bounds or list given, an "in" condition still gets an empty values list.
  add_condition(rule, "handicap_magnitude", "in");
  add_condition(rule, "score_pair", "in", nullptr, nullptr, nullptr, Json::parse("[[1.0,0.0],[2.0,1.0]]"));
  add_condition(rule, "score_pair", "in", nullptr, nullptr, nullptr, Json::parse("[[1,0],[2,1]]"));  // equal
  // Every number is stored as a float, so 60 and 60.0 count as duplicates and the first is written
  // as 60.0.
  EXPECT_EQ(qiv::json::dump(rule["conditions"], -1),
            R"([{"field":"minute","op":">=","value":60.0},{"field":"minute","op":">=","value":65.0},)"
            R"({"field":"handicap_magnitude","op":"between","min":65.0,"max":70.0},)"
            R"({"field":"handicap_magnitude","op":"in","values":[]},)"
            R"({"field":"score_pair","op":"in","values":[[1.0,0.0],[2.0,1.0]]}])");
}

TEST(RuleRecord, ConditionEqualityIgnoresKeyOrderButNotValues) {
  const Json a = Json::parse(R"({"field":"minute","op":">=","value":65})");
  const Json b = Json::parse(R"({"value":65.0,"op":">=","field":"minute"})");
  const Json c = Json::parse(R"({"field":"minute","op":">","value":65})");
  // a and b differ only in key order and 65 against 65.0, so they compare equal; a and c differ in
  // op.
  EXPECT_TRUE(conditions_equal(a, b));
  EXPECT_FALSE(conditions_equal(a, c));
  // Lists compare element by element, so a longer list is a different condition.
  EXPECT_FALSE(conditions_equal(Json::parse(R"({"values":[1,2]})"), Json::parse(R"({"values":[1,2,3]})")));
}

TEST(RuleRecord, MakeDocCopiesTheListNotTheCallersList) {
  EXPECT_EQ(qiv::json::dump(make_doc(), -1), R"({"version":"3.3","rules":[]})");
  Json rules = Json::array({_empty_rule("a")});
  // doc gets its own list: pushing "b" grows doc to 2 while the caller's rules stays at 1.
  Json doc = make_doc(rules);
  doc["rules"].push_back(_empty_rule("b"));
  EXPECT_EQ(rules.size(), 1u);
  EXPECT_EQ(doc["rules"].size(), 2u);
  // A non-array argument yields an empty rules list instead of being stored.
  EXPECT_EQ(make_doc(Json("not a list"))["rules"], Json::array());
}

TEST(RuleRecord, WholeOrFloatAmounts) {
  // A whole double such as 50.0 becomes the integer 50, so stakes are written without ".0".
  EXPECT_TRUE(whole_or_float(50.0).is_number_integer());
  EXPECT_EQ(whole_or_float(50.0).dump(), "50");
  EXPECT_EQ(whole_or_float(50.5).dump(), "50.5");
  EXPECT_TRUE(whole_or_float(1e30).is_number_float());  // too large for an integer
}

TEST(RuleRecord, LooseValuesAsText) {
  struct Case { Json in; const char* out; };
  const Case cases[] = {
      {nullptr, ""}, {"", ""}, {" Bayern ", " Bayern "}, {0, ""}, {false, ""}, {true, "True"},
      {12, "12"}, {1.5, "1.5"}, {Json::array(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_as_text(c.in), c.out) << c.in.dump();
  EXPECT_EQ(text_at(Json::parse(R"({"mode":"match"})"), "mode"), "match");
  // Reading a key from a non-object gives "" instead of failing.
  EXPECT_EQ(text_at(Json::array(), "mode"), "");
}

}  // namespace
}  // namespace qiv_rule_parser_v4
