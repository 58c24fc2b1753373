#include <gtest/gtest.h>

#include "support.hpp"

namespace qiv_rule_parser_v4 {
namespace {

using test::conditions;
using test::Given;
using test::labels;
using test::run;

struct Case {
  const char* text;
  Given given;
  const char* conditions;
  const char* labels;
  const char* residual;
};

void check(const Case& c) {
  const auto ctx = run(_score_conditions, c.text, c.given);
  EXPECT_EQ(conditions(ctx), c.conditions) << c.text;
  EXPECT_EQ(labels(ctx), c.labels) << c.text;
  EXPECT_EQ(ctx.tracker.residual(), c.residual) << c.text;
  EXPECT_TRUE(ctx.errors.empty() && ctx.notes.empty()) << c.text;
}

#define SCORE(h, a) R"({"field":"home_score","op":"=","value":)" #h R"(},{"field":"away_score","op":"=","value":)" #a "}"

TEST(ScoreConditions, ExactScores) {
  const Case cases[] = {
      {"比分1:0", {}, "[" SCORE(1.0, 0.0) "]", "精确比分: 比分1:0", ""},
      {"比分是1比0", {}, "[" SCORE(1.0, 0.0) "]", "精确比分: 比分是1比0", ""},
      {"比分为2:1", {}, "[" SCORE(2.0, 1.0) "]", "精确比分: 比分为2:1", ""},
      {"比分=0:0", {}, "[" SCORE(0.0, 0.0) "]", "精确比分: 比分=0:0", ""},
      {"1比0", {}, "[" SCORE(1.0, 0.0) "]", "精确比分: 1比0", ""},
      {"比分 2-1", {}, "[" SCORE(2.0, 1.0) "]", "精确比分: 比分 2-1", ""},
      // A bare 1:0 or 2-1 alone is no score.
      {"1:0", {}, "[]", "", "10"},
      {"2-1", {}, "[]", "", "2-1"},
      // The minute range counts as a second match of the list, so 1:0 is accepted; the
      // range itself is never a score.
      {"60-75分钟;1:0", {}, "[" SCORE(1.0, 0.0) "]", "精确比分: 1:0", "60-75分钟"},
      {"比分1:0或2:1", {},
       R"([{"field":"score_pair","op":"in","values":[[1.0,0.0],[2.0,1.0]]}])",
       "精确比分: 比分1:0 | 精确比分: 2:1 | 同字段OR: 或", ""},
      {"比分1:0或1:0或0:1", {},
       R"([{"field":"score_pair","op":"in","values":[[1.0,0.0],[1.0,0.0],[0.0,1.0]]}])",
       "精确比分: 比分1:0 | 精确比分: 1:0 | 精确比分: 0:1 | 同字段OR: 或", ""},
  };
  for (const auto& c : cases) check(c);
}

TEST(ScoreConditions, NoGoalYet) {
  const Case cases[] = {
      {"还没进球", {}, "[" SCORE(0.0, 0.0) "]", "比分: 还没进球", ""},
      {"没有入球", {}, "[" SCORE(0.0, 0.0) "]", "比分: 没有入球", ""},
      {"无进球", {}, "[" SCORE(0.0, 0.0) "]", "比分: 无进球", ""},
      {"比分0:0,还没进球", {}, "[" SCORE(0.0, 0.0) "]", "精确比分: 比分0:0 | 比分: 还没进球", ""},
      // Right after 下半场 it is about the second half alone (read by the second-half goal
      // parser), never a whole-match 0:0.
      {"下半场还没进球", {}, "[]", "", "下半场没进"},
      {"下半场 无入球", {}, "[]", "", "下半场无入"},
      {"下半场还没有进球", {}, "[]", "", "下半场没有进"},
      // A whole-match wording elsewhere in the sentence keeps its reading.
      {"下半场无进球,还没进球", {}, "[" SCORE(0.0, 0.0) "]", "比分: 还没进球", "下半场无进"},
      // Set apart from 下半场 by a separator it is the whole match again.
      {"下半场,还没进球", {}, "[" SCORE(0.0, 0.0) "]", "比分: 还没进球", "下半场"},
  };
  for (const auto& c : cases) check(c);
}

#define DIFF(field, op, v) R"({"field":")" field R"(","op":")" op R"(","value":)" #v "}"

TEST(ScoreConditions, LeadAndDeficit) {
  const Given team{"H", "", "皇马", {}};
  const Given leading{"leading_team"};
  const Given trailing{"trailing_team"};
  const Given giver{"handicap_giver"};
  const Given receiver{"handicap_receiver"};
  const Given home{"H"};
  const Case cases[] = {
      {"领先1球", team, "[" DIFF("selected_team_goal_diff", "=", 1.0) "]", "净胜球: 领先1球", ""},
      {"领先1球", leading, "[" DIFF("target_goal_diff", "=", 1.0) "]", "净胜球: 领先1球", ""},
      {"领先1球", home, "[" DIFF("unbound_goal_diff", "=", 1.0) "]", "净胜球: 领先1球", ""},
      {"领先1球", {}, "[" DIFF("unbound_goal_diff", "=", 1.0) "]", "净胜球: 领先1球", ""},
      {"至少领先1球", leading, "[" DIFF("target_goal_diff", ">=", 1.0) "]", "净胜球: 至少领先1球", ""},
      {"至少落后2球", trailing, "[" DIFF("target_goal_diff", "<=", -2.0) "]", "净胜球: 至少落后2球", ""},
      {"恰好领先1球", leading, "[" DIFF("target_goal_diff", "=", 1.0) "]", "净胜球: 恰好领先1球", ""},
      {"正好领先1球", leading, "[" DIFF("target_goal_diff", "=", 1.0) "]", "净胜球: 正好领先1球", ""},
      {"落后 2 球", Given{"pregame_giver"}, "[" DIFF("target_goal_diff", "=", -2.0) "]", "净胜球: 落后 2 球", ""},
      {"领先1球,落后1球", leading,
       "[" DIFF("target_goal_diff", "=", 1.0) "," DIFF("target_goal_diff", "=", -1.0) "]",
       "净胜球: 领先1球 | 净胜球: 落后1球", ""},
      // Only the first lead is read.
      {"领先1球,领先2球", leading, "[" DIFF("target_goal_diff", "=", 1.0) "]", "净胜球: 领先1球", "领先2"},
      // A side word that names the bet side itself.
      {"让球方领先1球", giver, "[" DIFF("target_goal_diff", "=", 1.0) "]", "净胜球: 让球方领先1球", ""},
      {"受让方至少落后1球", receiver, "[" DIFF("target_goal_diff", "<=", -1.0) "]", "净胜球: 受让方至少落后1球", ""},
      {"落后队落后1球", Given{"losing_team"}, "[" DIFF("target_goal_diff", "=", -1.0) "]", "净胜球: 落后队落后1球", ""},
      {"下注队领先1球", receiver, "[" DIFF("target_goal_diff", "=", 1.0) "]", "净胜球: 下注队领先1球", ""},
      {"目标队领先1球", Given{"selected_team", "", "皇马"}, "[" DIFF("selected_team_goal_diff", "=", 1.0) "]",
       "净胜球: 目标队领先1球", ""},
      // A side word that names another side than the one measured is not bound: read as
      // the bet side's lead it would flip the sign (受让方领先 while betting the giver)
      // or widen the condition.
      {"受让方领先1球", giver, "[" DIFF("unbound_goal_diff", "=", 1.0) "]", "净胜球: 受让方领先1球", ""},
      {"让球方领先1球", receiver, "[" DIFF("unbound_goal_diff", "=", 1.0) "]", "净胜球: 让球方领先1球", ""},
      {"让球方领先1球", leading, "[" DIFF("unbound_goal_diff", "=", 1.0) "]", "净胜球: 让球方领先1球", ""},
      {"让球方领先1球", Given{"pregame_giver"}, "[" DIFF("unbound_goal_diff", "=", 1.0) "]", "净胜球: 让球方领先1球", ""},
      {"领先队至少落后1球", trailing, "[" DIFF("unbound_goal_diff", "<=", -1.0) "]", "净胜球: 领先队至少落后1球", ""},
      {"让球方领先1球", team, "[" DIFF("unbound_goal_diff", "=", 1.0) "]", "净胜球: 让球方领先1球", ""},
      {"下注队领先1球", team, "[" DIFF("unbound_goal_diff", "=", 1.0) "]", "净胜球: 下注队领先1球", ""},
  };
  for (const auto& c : cases) check(c);
}

TEST(ScoreConditions, GoalDifference) {
  const Given home{"H"};
  const Case cases[] = {
      {"净胜球>=2", home, "[" DIFF("target_goal_diff", ">=", 2.0) "]", "净胜球: 净胜球>=2", ""},
      {"分差-1", home, "[" DIFF("target_goal_diff", "=", -1.0) "]", "净胜球: 分差-1", ""},
      {"分差=-1", home, "[" DIFF("target_goal_diff", "=", -1.0) "]", "净胜球: 分差=-1", ""},
      {"净胜球大于1", home, "[" DIFF("target_goal_diff", ">", 1.0) "]", "净胜球: 净胜球大于1", ""},
      {"净胜球大于等于+1", home, "[" DIFF("target_goal_diff", ">=", 1.0) "]", "净胜球: 净胜球大于等于+1", ""},
      {"净胜球 小于 2", home, "[" DIFF("target_goal_diff", "<", 2.0) "]", "净胜球: 净胜球 小于 2", ""},
      {"净胜球>=2", Given{"", "", "皇马"}, "[" DIFF("selected_team_goal_diff", ">=", 2.0) "]", "净胜球: 净胜球>=2", ""},
      {"净胜球>=2", {}, "[" DIFF("unbound_goal_diff", ">=", 2.0) "]", "净胜球: 净胜球>=2", ""},
      // Words that the goal-difference form does not take stay unread.
      {"净胜球至少2", home, "[]", "", "净胜至少2"},
      {"净胜球2以上", home, "[" DIFF("target_goal_diff", "=", 2.0) "]", "净胜球: 净胜球2", "以上"},
  };
  for (const auto& c : cases) check(c);
}

TEST(ScoreConditions, TotalGoals) {
  const Case cases[] = {
      {"总进球>=2", {}, "[" DIFF("total_goals", ">=", 2.0) "]", "总进球: 总进球>=2", ""},
      {"总入球数 不超过 3", {}, "[" DIFF("total_goals", "<=", 3.0) "]", "总进球: 总入球数 不超过 3", ""},
      {"总进球以上2", {}, "[" DIFF("total_goals", ">=", 2.0) "]", "总进球: 总进球以上2", ""},
      {"总进球低于3", {}, "[" DIFF("total_goals", "<", 3.0) "]", "总进球: 总进球低于3", ""},
      {"总进球=0", {}, "[" DIFF("total_goals", "=", 0.0) "]", "总进球: 总进球=0", ""},
      // At most one per sentence.
      {"总进球>=1,总进球<=3", {}, "[" DIFF("total_goals", ">=", 1.0) "]", "总进球: 总进球>=1", "总进<=3"},
      // The goals term of a line formula belongs to the total-line parser.
      {"盘口减去总进球>=1.5", {}, "[]", "", "盘口减去总进>=15"},
      {"大小盘口 - 总进球>=1.5", {}, "[]", "", "大小盘口-总进>=15"},
      // Any white space between the minus and the phrase, as stripping counts it.
      {"大小盘口 -\x1f总进球>=1.5", {}, "[]", "", "大小盘口-\x1f总进>=15"},
      {"大小盘口 - 总进球>=1.5;总进球<=3", {}, "[" DIFF("total_goals", "<=", 3.0) "]", "总进球: 总进球<=3",
       "大小盘口-总进>=15"},
  };
  for (const auto& c : cases) check(c);
}

TEST(ScoreConditions, NothingToReadChangesNothing) {
  const auto ctx = run(_score_conditions, "滚球;65分钟以上;方向=小球;金额=50");
  EXPECT_EQ(conditions(ctx), "[]");
  EXPECT_TRUE(ctx.tracker.labels().empty());
}

}  // namespace
}  // namespace qiv_rule_parser_v4
