// The Chinese explanation of a legacy rule record.
#include "qiv_rule_parser_v3_3/render.hpp"

#include <gtest/gtest.h>

#include "qiv_rule_parser_v3_3/rule_record.hpp"

namespace qiv_rule_parser_v3_3 {
namespace {

using qiv::Json;

// Checks human_rule, which turns a rule record into eight fixed Chinese lines: name, scope, phase,
// market, direction, stake, real-execution flag and reason. These can be followed by snapshot,
// steps and condition sections. The tests build records by hand from _empty_rule, so rendering is
// checked apart from the parser. Known codes map to Chinese labels, an unmapped phase is shown as
// it is, condition numbers print as reals, snapshot and steps print as one-line JSON, and null or
// missing parts fall back to the empty-record wording.
TEST(LegacyHumanRule, EmptyRecordGivesEightLines) {
  EXPECT_EQ(human_rule(_empty_rule("")),
            "规则：\n比赛范围：未识别\n阶段：未识别\n市场：未识别\n下注方向：未识别\n金额：由步骤定义\n"
            "真实自动执行：暂不允许\n执行说明：尚未完成执行能力判定");
}

TEST(LegacyHumanRule, FilledRecord) {
  Json rule = _empty_rule("x");
  rule["name"] = "今天-英超-买主队";
  // all is set beside session_day, yet the expected scope line shows only the today wording, so
  // all is not shown next to the session day.
  rule["scope"]["session_day"] = true;
  rule["scope"]["all"] = true;
  rule["scope"]["league"]["input"] = "英超";
  rule["scope"]["team"]["input"] = "拜仁";
  rule["phase"] = "live";
  rule["market"] = "handicap";
  rule["bet_target"] = "pregame_giver";
  rule["stake"] = 50;
  rule["execution"] = Json{{"real_allowed", true}, {"reason", "可以"}};
  // A between condition takes no value; its bounds 60 and 75 render as "60.0 ~ 75.0".
  add_condition(rule, "minute", "between", nullptr, 60, 75);
  add_condition(rule, "total_goals", "=", 0);
  // The field is not a known name, so it is printed as it is.
  add_condition(rule, "unbound_goal_diff", ">=", 1);
  // 0.00001 renders as 1e-05, in exponent form.
  add_condition(rule, "over_odds", ">=", 0.00001);
  // The scope parts are joined with full-width semicolons in the order today, league, team. The
  // conditions follow under an AND header, one indented line each.
  EXPECT_EQ(human_rule(rule),
            "规则：今天-英超-买主队\n"
            "比赛范围：今天（美东12:00→次日12:00）；联赛=英超；球队=拜仁\n"
            "阶段：滚球\n市场：让球\n下注方向：赛前记录的让球方\n金额：50\n"
            "真实自动执行：允许\n执行说明：可以\n"
            "条件（AND）：\n"
            "  - 比赛分钟: 60.0 ~ 75.0\n"
            "  - 总进球数 = 0.0\n"
            "  - unbound_goal_diff >= 1.0\n"
            "  - 大球赔率 >= 1e-05");
}

TEST(LegacyHumanRule, ScopeStakeAndUnknownValues) {
  Json rule = _empty_rule("x");
  rule["scope"]["all"] = true;
  rule["phase"] = "halftime";  // not in the table: shown as it is
  rule["market"] = "mixed";
  // The stake keeps its fraction here, while the integer 50 in FilledRecord prints with no point.
  rule["stake"] = 50.5;
  const std::string text = human_rule(rule);
  EXPECT_NE(text.find("比赛范围：全部比赛\n"), std::string::npos);
  EXPECT_NE(text.find("阶段：halftime\n"), std::string::npos);
  // mixed has a Chinese label even though the parser tests here never produce it.
  EXPECT_NE(text.find("市场：混合\n"), std::string::npos);
  EXPECT_NE(text.find("金额：50.5\n"), std::string::npos);
}

TEST(LegacyHumanRule, SnapshotAndStepsAsOneLineJson) {
  Json rule = _empty_rule("x");
  rule["snapshot"] = Json::parse(
      R"({"when":"kickoff_minus_1m","market":"handicap","condition":{"field":"handicap_magnitude","op":">=","value":1.0},"remember":"让球方"})");
  rule["steps"] = Json::parse(
      R"([{"index":1,"stake":50,"trigger":{"kind":"match_start"},"conditions":[],"requires_previous_success":false},
          {"index":2,"stake":60.5,"trigger":{"kind":"minute_reached","minute":70},"conditions":[{"field":"total_goals","op":"=","value":0.0}],"requires_previous_success":true}])");
  const std::string text = human_rule(rule);
  // Snapshot and steps are dumped with ", " and ": " separators on one line, unlike the compact
  // dumps elsewhere.
  EXPECT_NE(text.find("\n赛前快照：{\"when\": \"kickoff_minus_1m\", \"market\": \"handicap\", \"condition\": "
                      "{\"field\": \"handicap_magnitude\", \"op\": \">=\", \"value\": 1.0}, \"remember\": \"让球方\"}\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n步骤：\n  - {\"index\": 1, \"stake\": 50, \"trigger\": {\"kind\": \"match_start\"}, "
                      "\"conditions\": [], \"requires_previous_success\": false}\n  - {\"index\": 2, \"stake\": 60.5, "
                      "\"trigger\": {\"kind\": \"minute_reached\", \"minute\": 70}, \"conditions\": [{\"field\": "
                      "\"total_goals\", \"op\": \"=\", \"value\": 0.0}], \"requires_previous_success\": true}"),
            std::string::npos)
      << text;
  // The conditions list is empty, so no conditions header is written at all.
  EXPECT_EQ(text.find("条件（AND）："), std::string::npos);
}

TEST(LegacyHumanRule, MissingPartsCountAsEmpty) {
  const Json rule = Json::parse(
      R"({"name":"n","scope":{},"phase":"live","market":"total","bet_target":"O","stake":null,"execution":{}})");
  // A null stake reads as defined by steps, an empty execution object gives "not allowed" with an
  // empty reason, and an empty scope reads as unrecognised.
  EXPECT_EQ(human_rule(rule),
            "规则：n\n比赛范围：未识别\n阶段：滚球\n市场：大小球\n下注方向：大球\n金额：由步骤定义\n"
            "真实自动执行：暂不允许\n执行说明：");
}

}  // namespace
}  // namespace qiv_rule_parser_v3_3
