// Trigger conditions of legacy rule sentences.
#include <gtest/gtest.h>

#include "step_run.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_parser_v3_3 {
namespace {

using qiv::Json;

using Step = void (*)(const std::string&, SpanTracker&, Json&);

// Expected outcome of one condition step: the conditions list as compact JSON, the labels in
// order, and the residual, which defaults to empty.
struct Case {
  const char* text;
  const char* conditions;  // compact JSON of the list
  Labels labels;
  const char* residual = "";
};

// Sets bet_target and the team input before the step runs, because the lead/deficit and handicap
// steps choose fields from them. It then compares conditions, labels and residual.
void check(Step step, const Case& c, const char* bet_target = "", const char* team = "") {
  StepRun r(c.text);
  r.rule["bet_target"] = bet_target;
  r.rule["scope"]["team"]["input"] = team;
  step(r.text, r.tracker, r.rule);
  EXPECT_EQ(qiv::json::dump(r.rule["conditions"], -1), c.conditions) << c.text;
  EXPECT_EQ(r.tracker.labels(), c.labels) << c.text;
  EXPECT_EQ(r.tracker.residual(), c.residual) << c.text;
}

TEST(LegacyConditions, Minute) {
  // Ranges keep their written order (75～60.5 is not swapped). Full-width digits are read. 后 or 以后
  // gives >= and 以内 gives <=. A bare 70分钟 with no qualifier is neither read nor marked.
  const Case cases[] = {
      {"60-75分钟", R"([{"field":"minute","op":"between","min":60.0,"max":75.0}])", {{"时间", "60-75分钟"}}},
      {"75 ～ 60.5 分钟", R"([{"field":"minute","op":"between","min":75.0,"max":60.5}])", {{"时间", "75 ～ 60.5 分钟"}}},
      {"65分钟后", R"([{"field":"minute","op":">=","value":65.0}])", {{"时间", "65分钟后"}}},
      {"６５分钟以后", R"([{"field":"minute","op":">=","value":65.0}])", {{"时间", "６５分钟以后"}}},
      {"80分钟以内", R"([{"field":"minute","op":"<=","value":80.0}])", {{"时间", "80分钟以内"}}},
      // At most one: the second phrase is neither read nor marked.
      {"60到70分钟;80分钟以后", R"([{"field":"minute","op":"between","min":60.0,"max":70.0}])",
       {{"时间", "60到70分钟"}}, "80分钟以后"},
      {"70分钟", "[]", {}, "70分钟"},
  };
  for (const auto& c : cases) check(_minute_conditions, c);
}

TEST(LegacyConditions, Score) {
  const Case cases[] = {
      {"比分:1-0", R"([{"field":"home_score","op":"=","value":1.0},{"field":"away_score","op":"=","value":0.0}])",
       {{"比分", "比分:1-0"}}},
      {"比分=2 : 2", R"([{"field":"home_score","op":"=","value":2.0},{"field":"away_score","op":"=","value":2.0}])",
       {{"比分", "比分=2 : 2"}}},
      {"总进球数>=2", R"([{"field":"total_goals","op":">=","value":2.0}])", {{"总进球", "总进球数>=2"}}},
      // The total-line formula is not a total-goals comparison; a plain one later is.
      // (more than 30 characters after "减去").
      {"大小盘减去当前总进球>=1;的的的的的的的的的的的的的的的的的的的的的的的的;总入球<3",
       R"([{"field":"total_goals","op":"<","value":3.0}])", {{"总进球", "总入球<3"}}, "大小盘减去总进>=1"},
      {"大小盘减去当前总进球>=1;总入球<3", "[]", {}, "大小盘减去总进>=1总入<3"},
      {"大小盘 - 总进球>=1", "[]", {}, "大小盘-总进>=1"},
  };
  for (const auto& c : cases) check(_score_conditions, c);
}

TEST(LegacyConditions, LeadAndDeficitNeedASide) {
  // With bet target H and a team the field is selected_team_goal_diff. Dynamic targets such as
  // losing_team or pregame_giver give target_goal_diff, and H without a team gives
  // unbound_goal_diff. Deficits are negative: 恰好落后1球 gives = -1 and 至少落后2球 gives <= -2.
  check(_score_conditions, {"领先2球", R"([{"field":"selected_team_goal_diff","op":">=","value":2.0}])",
                            {{"净胜球", "领先2球"}}},
        "H", "拜仁");
  check(_score_conditions, {"恰好落后1球", R"([{"field":"target_goal_diff","op":"=","value":-1.0}])",
                            {{"净胜球", "恰好落后1球"}}},
        "losing_team");
  check(_score_conditions, {"至少 落后 2 球", R"([{"field":"target_goal_diff","op":"<=","value":-2.0}])",
                            {{"净胜球", "至少 落后 2 球"}}},
        "pregame_giver");
  check(_score_conditions, {"领先1球", R"([{"field":"unbound_goal_diff","op":">=","value":1.0}])",
                            {{"净胜球", "领先1球"}}},
        "H");
  // Lead first, then deficit; a comparison word after 球 is not part of it.
  check(_score_conditions,
        {"落后1球以上;领先2球",
         R"([{"field":"target_goal_diff","op":">=","value":2.0},{"field":"target_goal_diff","op":"<=","value":-1.0}])",
         {{"净胜球", "领先2球"}, {"净胜球", "落后1球"}}, "以上"},
        "leading_team");
  // Even a zero deficit takes the <= form: 落后0球 gives <= 0.
  check(_score_conditions, {"落后0球", R"([{"field":"target_goal_diff","op":"<=","value":0.0}])",
                            {{"净胜球", "落后0球"}}},
        "losing_team");
}

TEST(LegacyConditions, HandicapLines) {
  // Target line only for the dynamic bet targets.
  check(_handicap_conditions, {"盘口 -0/0.5", R"([{"field":"target_handicap","op":"=","value":-0.25}])",
                               {{"目标盘口", "盘口 -0/0.5"}}},
        "losing_team");
  check(_handicap_conditions, {"落后队盘口+0.5 以上", R"([{"field":"target_handicap","op":">=","value":0.5}])",
                               {{"目标盘口", "落后队盘口+0.5 以上"}}},
        "losing_team");
  // With bet target H the plain 盘口 line is not read; the residual shows its digits without the
  // dot.
  check(_handicap_conditions, {"盘口0.5", "[]", {}, "05"}, "H");
  // Giver line: the comparison word stands between.
  check(_handicap_conditions, {"让球盘口>=0.5/1球", R"([{"field":"handicap_magnitude","op":">=","value":0.75}])",
                               {{"让球盘口", "让球盘口>=0.5/1球"}}},
        "H");
  // The giver line needs its comparison word between 盘口 and the number, so a trailing 以上 is not
  // read.
  check(_handicap_conditions, {"让球盘口0.5以上", "[]", {}, "让05以上"}, "H");
  // The selected team gives; both forms add a magnitude.
  check(_handicap_conditions,
        {"拜仁慕尼黑让球>=1;让球盘口<=2",
         R"([{"field":"handicap_magnitude","op":"<=","value":2.0},{"field":"selected_team_is_giver","op":"=","value":1.0},{"field":"handicap_magnitude","op":">=","value":1.0}])",
         {{"让球盘口", "让球盘口<=2"}, {"指定球队让球", "拜仁慕尼黑让球>=1"}}},
        "H", "拜仁慕尼黑");
}

TEST(LegacyConditions, TotalLines) {
  StepRun formula("大小球盘口减去当前总进球数>=1.5");
  _total_conditions(formula.text, formula.tracker, formula.rule);
  EXPECT_EQ(qiv::json::dump(formula.rule["conditions"], -1),
            R"([{"field":"total_line_minus_goals","op":">=","value":1.5}])");
  // The formula sets the market to total when no market is set yet.
  EXPECT_EQ(formula.rule["market"], "total");
  EXPECT_EQ(formula.tracker.residual(), "");

  StepRun line("大小盘 < 2.5/3");
  line.rule["market"] = "handicap";  // a market already set stays
  _total_conditions(line.text, line.tracker, line.rule);
  EXPECT_EQ(qiv::json::dump(line.rule["conditions"], -1), R"([{"field":"total_value","op":"<","value":2.75}])");
  EXPECT_EQ(line.rule["market"], "handicap");
  EXPECT_EQ(line.tracker.labels(), (Labels{{"大小球盘口", "大小盘 < 2.5/3"}}));
}

TEST(LegacyConditions, Odds) {
  const Case cases[] = {
      {"主队赔率1.9;主队水位<=2.1",
       R"([{"field":"home_odds","op":">=","value":1.9},{"field":"home_odds","op":"<=","value":2.1}])",
       {{"赔率", "主队赔率1.9"}, {"赔率", "主队水位<=2.1"}}},
      {"赛前让球方赔率>1.8", R"([{"field":"target_odds","op":">","value":1.8}])", {{"赔率", "让球方赔率>1.8"}},
       "赛前"},
      {"小球赔率 不低于 0.9", R"([{"field":"under_odds","op":">=","value":0.9}])", {{"赔率", "小球赔率 不低于 0.9"}}},
      {"下注赔率>=1.85", R"([{"field":"target_odds","op":">=","value":1.85}])", {{"下注赔率", "下注赔率>=1.85"}}},
      {"下注赔率1.85", "[]", {}, "下注185"},
      {"主队赔率高于1.9", "[]", {}, "主队高于19"},  // not one of the 18 words
  };
  for (const auto& c : cases) check(_odds_conditions, c);
}

TEST(LegacyConditions, RedCards) {
  const Case cases[] = {
      {"主队红牌1;客队红牌>=1",
       R"([{"field":"home_red_cards","op":"=","value":1.0},{"field":"away_red_cards","op":">=","value":1.0}])",
       {{"红牌", "主队红牌1"}, {"红牌", "客队红牌>=1"}}},
      {"主队红牌1.5", R"([{"field":"home_red_cards","op":"=","value":1.0}])", {{"红牌", "主队红牌1"}}, "5"},
  };
  for (const auto& c : cases) check(_redcard_conditions, c);
}

}  // namespace
}  // namespace qiv_rule_parser_v3_3
