// The console runner's rule checks and the older order path's reading of a rule.
#include <gtest/gtest.h>

#include "qiv_rule_runner_v3_3/console_runner.hpp"
#include "qiv_rule_runner_v3_3/live_handicap_order.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

using qiv::Json;

// Checks the older runner's rule checks and the order path's reading of a rule. validate_rule
// returns its error messages in a fixed order, and stake_value, rule_real_executable and event_key
// each read one part of a rule. live_handicap_rule builds a valid live handicap rule with real
// execution allowed, and each case changes it in one way.
Json live_handicap_rule() {
  return Json{{"schema_version", "3.3"}, {"id", "r1"},   {"phase", "live"},
              {"market", "handicap"},    {"bet_target", "H"}, {"execution", {{"real_allowed", true}}}};
}

TEST(LegacyRuleValidation, ChecksRunInTheirFixedOrder) {
  struct Case {
    const char* name;
    Json rule;
    std::vector<std::string> errors;
  };
  Json number_version = live_handicap_rule();
  number_version["schema_version"] = 3.3;
  Json total = live_handicap_rule();
  total["market"] = "total";
  Json total_watched = total;
  total_watched["execution"] = Json{{"real_allowed", false}};
  Json with_steps = live_handicap_rule();
  with_steps["steps"] = Json::array({Json{{"index", 1}}});
  with_steps.erase("bet_target");
  Json with_snapshot = live_handicap_rule();
  with_snapshot["snapshot"] = Json{{"when", "kickoff_minus_1m"}};
  // An empty rule collects all five missing-field messages in order, while a numeric schema
  // version 3.3 passes. A total market, steps or a snapshot conflict with real_allowed true, but
  // not when it is false.
  const Case cases[] = {
      {"valid", live_handicap_rule(), {}},
      {"number version", number_version, {}},
      {"empty", Json::object(), {"不是v3.3规则", "缺少规则ID", "缺少阶段", "缺少市场", "缺少方向"}},
      {"old version", Json{{"schema_version", "3.2"}, {"id", "x"}, {"phase", "live"}, {"market", "total"}, {"bet_target", "O"}},
       {"不是v3.3规则"}},
      {"real total", total, {"real_allowed与规则类型冲突"}},
      {"watched total", total_watched, {}},
      {"real steps", with_steps, {"real_allowed与规则类型冲突"}},
      {"real snapshot", with_snapshot, {"real_allowed与规则类型冲突"}},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_rule(c.rule), c.errors) << c.name;
}

TEST(LegacyOrderRule, StakeAndRealExecution) {
  // Integer stakes stay integers and fractional ones stay fractional. Strings are trimmed and
  // parsed, so " 7 " gives 7 and "50" gives 50.
  const std::pair<Json, Json> stakes[] = {{50, 50}, {"50", 50}, {50.0, 50}, {12.5, 12.5}, {" 7 ", 7}, {0, 0}};
  for (const auto& [stake, value] : stakes) {
    const Json v = stake_value(Json{{"stake", stake}});
    EXPECT_EQ(v, value) << stake.dump();
    EXPECT_EQ(v.is_number_integer(), value.is_number_integer()) << stake.dump();
  }
  // A missing, null, non-numeric or boolean stake throws invalid_argument.
  for (const Json& bad : {Json::object(), Json{{"stake", nullptr}}, Json{{"stake", "abc"}}, Json{{"stake", true}}})
    EXPECT_THROW(stake_value(bad), std::invalid_argument) << bad.dump();

  Json rule = live_handicap_rule();
  EXPECT_TRUE(rule_real_executable(rule));
  rule["once_per_match"] = true;
  EXPECT_TRUE(rule_real_executable(rule));
  rule["once_per_match"] = false;
  EXPECT_FALSE(rule_real_executable(rule));  // a rule that may fire again is only watched
  rule["once_per_match"] = nullptr;
  // once_per_match must be true or absent for real execution, and null counts like false.
  EXPECT_FALSE(rule_real_executable(rule));
  rule.erase("once_per_match");
  rule["execution"]["real_allowed"] = false;
  EXPECT_FALSE(rule_real_executable(rule));
  // The event key joins the rule id and the match value with a colon, and a rule without an id
  // throws.
  EXPECT_EQ(event_key(Json{{"id", "r1"}}, Json(123)), "r1:123");
  EXPECT_THROW(event_key(Json::object(), Json("1")), std::invalid_argument);
}

}  // namespace
}  // namespace qiv_rule_runner_v3_3
