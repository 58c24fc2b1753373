/*
 * Tests the rule explanation code. _fmt_num turns a JSON value into short text, and _fmt_cond
 * renders one condition according to its op. human_rule builds a multi-line Chinese explanation
 * from a rule record: a fixed header, lines for the scope, league, team, phase, market, direction,
 * conditions, stake and per-match limit that apply, then one execution sentence. Records are built
 * by hand with _empty_rule and add_condition, or parsed from text through ParseContext and the
 * parse steps. The last tests feed malformed and random records to check that human_rule does not
 * throw and leaves its argument unchanged.
 */
#include "qiv_rule_parser_v4/explain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "qiv_rule_parser_v4/aliases.hpp"
#include "qiv_rule_parser_v4/two_step.hpp"

namespace qiv_rule_parser_v4 {
namespace {

// Builds a single-value comparison condition in the field/op/value shape that _fmt_cond reads.
Json cmp(const char* field, const char* op, Json value) {
  return Json::object({{"field", field}, {"op", op}, {"value", std::move(value)}});
}

// The table pins the number format. Whole values drop the fraction, and -0.0 prints "0". Six
// significant digits are kept (0.1234567 gives 0.123457, and 999999.5 rounds to 1e+06), yet 1e20
// prints in full. Strings are trimmed, true prints 1, null prints nothing, and arrays print as
// compact JSON.
TEST(FmtNum, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<Json, const char*> cases[] = {
      {65.0, "65"},
      {65, "65"},
      {-1.0, "-1"},
      {-0.0, "0"},
      {0.25, "0.25"},
      {1.75, "1.75"},
      {2.125, "2.125"},
      {50.5, "50.5"},
      {0.1234567, "0.123457"},
      {123456.7, "123457"},
      {999999.5, "1e+06"},
      {1.5e-05, "1.5e-05"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {1234567.5, "1.23457e+06"},
      {1e20, "100000000000000000000"},
      {-2.5, "-2.5"},
      {inf, "inf"},
      {-inf, "-inf"},
      {std::nan(""), "nan"},
      {"2.5", "2.5"},
      {" 30 ", "30"},
      {"abc", "abc"},
      {true, "1"},
      {nullptr, ""},
      {Json::array({1, 2}), "[1,2]"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(_fmt_num(value), expected) << value.dump();
  }
}

// between joins min and max with ～, and in joins values with 或, writing score pairs as a:b. Other
// ops are written directly before the value. Missing members give empty text, but a between with
// no bounds still gives ～.
TEST(FmtCond, Table) {
  const std::pair<Json, const char*> cases[] = {
      {Json::object({{"field", "minute"}, {"op", "between"}, {"min", 60.0}, {"max", 75.0}}), "60～75"},
      {Json::object({{"field", "score_pair"}, {"op", "in"}, {"values", Json::array({Json::array({1.0, 0.0}), Json::array({2.0, 1.0})})}}),
       "1:0 或 2:1"},
      {Json::object({{"field", "target_handicap"}, {"op", "in"}, {"values", Json::array({0.5, 1.0, -0.25})}}),
       "0.5 或 1 或 -0.25"},
      {Json::object({{"field", "target_handicap"}, {"op", "in"}}), ""},
      {cmp("minute", ">=", 65.0), ">=65"},
      {cmp("home_score", "=", 0.0), "=0"},
      {cmp("home_odds", "<", 1.95), "<1.95"},
      {Json::object({{"op", "between"}}), "～"},
      {Json(), ""},
  };
  for (const auto& [cond, expected] : cases) {
    EXPECT_EQ(_fmt_cond(cond), expected) << cond.dump();
  }
}

// With both all and session_day set, only 范围：今天 appears. The condition lines do not follow the
// order the conditions were added: the minute comes first, and home_score=1 with away_score=0
// merge into one exact-score line.
TEST(HumanRule, LiveHandicapTodayInALeague) {
  Json r = _empty_rule("");
  r["scope"]["all"] = true;
  r["scope"]["session_day"] = true;
  r["scope"]["league"] = league_scope_item("英超");
  r["phase"] = "live";
  r["market"] = "handicap";
  r["bet_target"] = "H";
  r["stake"] = 50;
  add_condition(r, "home_score", "=", 1);
  add_condition(r, "minute", ">=", 65);
  add_condition(r, "away_score", "=", 0);
  EXPECT_EQ(human_rule(r),
            "我理解为：\n"
            "范围：今天\n"
            "联赛：英超\n"
            "阶段：滚球\n"
            "市场：滚球让球\n"
            "方向：主队\n"
            "时间：>=65\n"
            "精确比分：主队 1 : 0 客队\n"
            "金额：50\n"
            "每场限制：最多下注一次\n"
            "\n"
            "执行说明：\n"
            "指定联赛，滚球比赛中，全部已设置条件同时满足时，选择主队，目标累计金额50。");
}

// Without a stake, the amount line reads 由步骤定义 and the closing sentence reads 未填写. The
// goal-difference condition is worded from the target team's side (至少落后2球).
TEST(HumanRule, CrossPhaseRule) {
  auto ctx = ParseContext::make("赛前让球方在开赛前1分钟让球盘口至少1球；滚球中如果这支赛前强队落后2球，买赛前让球方");
  ASSERT_TRUE(_cross_phase_parse(ctx));
  EXPECT_EQ(human_rule(ctx.rule),
            "我理解为：\n"
            "阶段：赛前→滚球\n"
            "市场：让球\n"
            "方向：赛前记录的让球方\n"
            "比分条件：目标队至少落后2球\n"
            "金额：由步骤定义\n"
            "每场限制：最多下注一次\n"
            "\n"
            "执行说明：\n"
            "全部已设置条件同时满足时，选择赛前记录的让球方，目标累计金额未填写。");
}

// After _repeat_parse there is no per-match limit line. The amount shown is 50, the first step's
// stake, and the market has no phase prefix because the phase is a sequence.
TEST(HumanRule, RepeatableTwoStepRuleForAllMatches) {
  auto ctx = ParseContext::make("所有比赛 开赛买小球50，30分钟没有进球买大球100 可重复");
  ASSERT_TRUE(_sequence_parse(ctx));
  _repeat_parse(ctx);
  ctx.rule["scope"]["all"] = true;
  EXPECT_EQ(human_rule(ctx.rule),
            "我理解为：\n"
            "范围：全部比赛\n"
            "阶段：多步骤\n"
            "市场：大小球\n"
            "方向：小球\n"
            "金额：50\n"
            "\n"
            "执行说明：\n"
            "全部已设置条件同时满足时，选择小球，目标累计金额50。");
}

// A league_any list is joined with " / ", and a selected_team direction shows the team's input
// name. match_half has no label, so its raw field name is printed. target_goal_diff >=1 reads
// 至少领先1球, and =-2 reads 落后2球.
TEST(HumanRule, SelectedTeamInLeaguesWithEveryConditionShape) {
  Json r = _empty_rule("");
  r["scope"]["league_any"] = Json::array({league_scope_item("英超"), league_scope_item("西甲")});
  r["scope"]["team"] = Json::object({{"input", "切尔西"}, {"role", "home"}, {"qiv_names", Json::array({"切尔西"})}});
  r["phase"] = "prematch";
  r["market"] = "handicap";
  r["bet_target"] = "selected_team";
  r["stake"] = 50.5;
  add_condition(r, "target_odds", "between", nullptr, 1.8, 2.0);
  add_condition(r, "score_pair", "in", nullptr, nullptr, nullptr,
                Json::array({Json::array({1.0, 0.0}), Json::array({2.0, 1.0})}));
  add_condition(r, "match_half", "=", 2);
  add_condition(r, "target_goal_diff", ">=", 1);
  add_condition(r, "target_goal_diff", "=", -2);
  add_condition(r, "home_score", "=", 1);  // alone: not shown
  add_condition(r, "minutes_to_kickoff", "<=", 30);
  EXPECT_EQ(human_rule(r),
            "我理解为：\n"
            "联赛：英超 / 西甲\n"
            "球队：切尔西\n"
            "阶段：赛前\n"
            "市场：赛前让球\n"
            "方向：切尔西\n"
            "目标方向赔率：1.8～2\n"
            "比分：1:0 或 2:1\n"
            "match_half：=2\n"
            "比分条件：目标队至少领先1球\n"
            "比分条件：目标队落后2球\n"
            "距开赛分钟：<=30\n"
            "金额：50.5\n"
            "每场限制：最多下注一次\n"
            "\n"
            "执行说明：\n"
            "指定联赛，全部已设置条件同时满足时，选择切尔西，目标累计金额50.5。");
}

// A null record, an empty object and a fresh _empty_rule all give the same text. The source text
// is not shown, missing fields read 未识别, and a missing once_per_match still prints the limit line.
TEST(HumanRule, EmptyRecord) {
  const char* expected =
      "我理解为：\n"
      "阶段：未识别\n"
      "市场：未识别\n"
      "方向：未识别\n"
      "金额：由步骤定义\n"
      "每场限制：最多下注一次\n"
      "\n"
      "执行说明：\n"
      "全部已设置条件同时满足时，选择未识别，目标累计金额未填写。";
  EXPECT_EQ(human_rule(Json::object()), expected);
  EXPECT_EQ(human_rule(Json()), expected);
  EXPECT_EQ(human_rule(_empty_rule("x")), expected);
}

// Direction phrases and the market line for each bet target and phase.
TEST(HumanRule, DirectionAndMarketLines) {
  struct Case {
    const char* phase;
    const char* market;
    const char* target;
    const char* phase_line;
    const char* market_line;
    const char* direction_line;
    const char* phrase;
  };
  const Case cases[] = {
      {"live", "handicap", "trailing_team", "阶段：滚球", "市场：滚球让球", "方向：落后队", "选择当前落后队作为下注方向"},
      {"live", "handicap", "losing_team", "阶段：滚球", "市场：滚球让球", "方向：落后队", "选择当前落后队作为下注方向"},
      {"live", "handicap", "leading_team", "阶段：滚球", "市场：滚球让球", "方向：领先队", "选择当前领先队作为下注方向"},
      {"prematch", "handicap", "handicap_giver", "阶段：赛前", "市场：赛前让球", "方向：让球方", "选择当前让球方作为下注方向"},
      {"prematch", "handicap", "handicap_receiver", "阶段：赛前", "市场：赛前让球", "方向：受让方", "选择当前受让方作为下注方向"},
      {"live", "total", "O", "阶段：滚球", "市场：滚球大小球", "方向：大球", "选择大球"},
      {"prematch", "total", "U", "阶段：赛前", "市场：赛前大小球", "方向：小球", "选择小球"},
      {"live", "handicap", "C", "阶段：滚球", "市场：滚球让球", "方向：客队", "选择客队"},
      {"live", "handicap", "selected_team", "阶段：滚球", "市场：滚球让球", "方向：指定球队", "选择指定球队"},
      {"live", "mixed", "X", "阶段：滚球", "市场：滚球混合", "方向：X", "选择X"},
      {"overtime", "corners", "", "阶段：overtime", "市场：corners", "方向：未识别", "选择未识别"},
  };
  // A live phase adds 滚球比赛中 to the closing sentence. trailing_team and losing_team read alike,
  // while unknown phases, markets and targets are shown as written, and an empty target reads 未识别.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Json r = _empty_rule("");
    r["phase"] = c.phase;
    r["market"] = c.market;
    r["bet_target"] = c.target;
    r["stake"] = 20;
    const std::string live = std::string(c.phase) == "live" ? "滚球比赛中，" : "";
    EXPECT_EQ(human_rule(r), std::string("我理解为：\n") + c.phase_line + "\n" + c.market_line + "\n" +
                                 c.direction_line + "\n金额：20\n每场限制：最多下注一次\n\n执行说明：\n" + live +
                                 "全部已设置条件同时满足时，" + c.phrase + "，目标累计金额20。");
  }
}

TEST(HumanRule, ScopeLines) {
  Json all = _empty_rule("");
  all["scope"]["all"] = true;
  EXPECT_NE(human_rule(all).find("\n范围：全部比赛\n"), std::string::npos);

  // A league list whose items all lack a name still gives the line and the phrase.
  Json unnamed = _empty_rule("");
  // One item has an empty input and one is not an object; the league line is still printed, only
  // empty.
  unnamed["scope"]["league_any"] = Json::array({Json::object({{"input", ""}}), 7});
  const std::string text = human_rule(unnamed);
  EXPECT_NE(text.find("\n联赛：\n"), std::string::npos);
  EXPECT_NE(text.find("\n指定联赛，"), std::string::npos);
}

TEST(HumanRule, IsReadOnly) {
  Json r = _empty_rule("");
  r["scope"]["team"]["input"] = "切尔西";
  r["bet_target"] = "selected_team";
  add_condition(r, "home_score", "=", 1);
  // The copy is compared in full after the call, including the team input and the lone score
  // condition.
  const Json before = r;
  human_rule(r);
  EXPECT_EQ(r, before);
}

// Members of any type in any place: the explanation is still produced.
TEST(HumanRule, NeverFailsOnOddRecords) {
  // These cover wrong types at the top level, inside scope, in conditions and in score lists, plus
  // strings that are not valid UTF-8.
  const Json odd[] = {
      Json(5),
      Json("text"),
      Json::array({1, 2}),
      Json::object({{"scope", "x"}, {"conditions", "y"}, {"stake", Json::object()}, {"once_per_match", nullptr}}),
      Json::object({{"scope", Json::object({{"team", 3}, {"league", Json::array()}, {"league_any", "x"}})}}),
      Json::object({{"conditions", Json::array({1, nullptr, Json::object({{"field", Json::array()}}),
                                                Json::object({{"field", "target_goal_diff"}, {"value", "x"}}),
                                                Json::object({{"field", "score_pair"}, {"op", "in"}, {"values", 3}}),
                                                Json::object({{"field", "score_pair"}, {"op", "in"}, {"values", Json::array({1, Json::array({1})})}})})}}),
      Json::object({{"phase", Json::array({"\xff"})}, {"bet_target", Json::object({{"a", "\xfe"}})}, {"stake", "\xff"}}),
  };
  for (const auto& r : odd) {
    std::string text;
    EXPECT_NO_THROW(text = human_rule(r));
    EXPECT_TRUE(text.rfind("我理解为：\n", 0) == 0);
  }
  // once_per_match present but null: no limit line.
  EXPECT_EQ(human_rule(odd[3]).find("每场限制"), std::string::npos);
}

// Random records built from the real key set with values of random types.
TEST(HumanRule, RandomRecordsNeverFail) {
  // A fixed seed makes the 3000 records the same on every run, so a failure can be reproduced.
  std::mt19937 rng(20240601);
  const Json pool[] = {
      nullptr, true, false, 0, -1, 2.5, "", "live", "handicap", "selected_team", "minute", "between", "in",
      Json::array(), Json::object(), Json::array({1, "x"}), Json::array({Json::array({1, 0})}),
      Json::object({{"input", "切尔西"}}), std::numeric_limits<double>::infinity(),
  };
  const char* keys[] = {"scope", "phase", "market", "bet_target", "stake", "conditions", "once_per_match",
                        "session_day", "all", "league", "league_any", "team", "input", "field", "op",
                        "value", "min", "max", "values"};
  // Half the draws return a leaf from the pool. Otherwise the result is a list of 0–3 values or an
  // object of 0–5 insertions under real key names; repeated keys overwrite earlier ones. Past
  // depth 3 only leaves are returned, so nesting stays bounded. The lambda takes itself as a
  // parameter so it can recurse.
  auto random_value = [&](auto& self, int depth) -> Json {
    const int kind = static_cast<int>(rng() % 4);
    if (depth > 3 || kind < 2) return pool[rng() % std::size(pool)];
    if (kind == 2) {
      Json list = Json::array();
      for (int i = rng() % 4; i > 0; --i) list.push_back(self(self, depth + 1));
      return list;
    }
    Json map = Json::object();
    for (int i = rng() % 6; i > 0; --i) map[keys[rng() % std::size(keys)]] = self(self, depth + 1);
    return map;
  };
  for (int i = 0; i < 3000; ++i) {
    Json r = random_value(random_value, 0);
    // The replace error handler keeps dump from throwing on invalid UTF-8 while the failure
    // message is built.
    EXPECT_NO_THROW(human_rule(r)) << r.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace
}  // namespace qiv_rule_parser_v4
