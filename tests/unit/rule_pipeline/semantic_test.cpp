/*
 * Tests _semantic_errors. It reads a rule record and returns contradiction texts in a fixed order:
 * direction against market, line conditions that do not fit the market, live-only fields in a
 * pre-match rule, reversed ranges and negative red cards (in condition order), reversed minute
 * bounds, half conditions outside live rules, second-half goal checks, and odds side against bet
 * target. The temporary keys _direction_market and _odds_bound_target feed the first and last
 * checks. Records come from rule_with on top of _empty_rule. Further tests show the input is left
 * unchanged and malformed records do not throw.
 */
#include "qiv_rule_parser_v4/semantic.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qiv_rule_parser_v4 {
namespace {

using Texts = std::vector<std::string>;

Json cmp(const char* field, const char* op, Json value) {
  return Json::object({{"field", field}, {"op", op}, {"value", std::move(value)}});
}
// A between condition; lo above hi is what raises the reversed-bound text, and equal bounds do
// not.
Json range(const char* field, double lo, double hi) {
  return Json::object({{"field", field}, {"op", "between"}, {"min", lo}, {"max", hi}});
}

// A rule with the given phase, market, bet target and conditions; extra keys merged in.
Json rule_with(const char* phase, const char* market, const char* target, std::vector<Json> conditions,
               Json extra = Json::object()) {
  // _empty_rule supplies the conditions array that the conditions are pushed into. The extra keys
  // are merged last, so they can overwrite any base key.
  Json r = _empty_rule("");
  r["phase"] = phase;
  r["market"] = market;
  r["bet_target"] = target;
  for (auto& c : conditions) r["conditions"].push_back(std::move(c));
  for (auto& [k, v] : extra.items()) r[k] = v;
  return r;
}

struct Case {
  const char* what;
  Json rule;
  Texts expected;
};

// Worked cases: minute >=65 with <=60 is an error because 65 > 60. Touching bounds pass, and so do
// strict >70 with <70, so strictness is ignored. Two exact minutes, 60 and 70, act as both bounds:
// the lower bound 70 exceeds the upper bound 60. In a values list, -2 triggers the red-card text
// and null is ignored. match_half written "==" with integer 2 still counts as the second half.
TEST(SemanticErrors, EachContradiction) {
  const Case cases[] = {
      {"market against direction",
       rule_with("live", "total", "H", {}, {{"_direction_market", "handicap"}}),
       {"市场与下注方向冲突。"}},
      {"no direction word recognised", rule_with("live", "total", "", {}), {}},
      {"direction market equal to the market",
       rule_with("live", "total", "U", {}, {{"_direction_market", "total"}}),
       {}},
      {"handicap line in an over/under rule",
       rule_with("live", "total", "O", {cmp("handicap_magnitude", ">=", 1.0)}),
       {"大小球市场不能使用让球盘口条件。"}},
      {"handicap giver flag in an over/under rule",
       rule_with("live", "total", "O", {cmp("selected_team_is_giver", "=", 1.0)}),
       {"大小球市场不能使用让球盘口条件。"}},
      {"total line in a handicap rule",
       rule_with("live", "handicap", "H", {cmp("total_value", ">=", 2.5)}),
       {"让球市场不能使用大小球盘口条件。"}},
      {"current total in a handicap rule",
       rule_with("live", "handicap", "H", {cmp("current_total", "<=", 2.5), cmp("live_total_drop", ">=", 0.5)}),
       {"让球市场不能使用大小球盘口条件。"}},
      {"minute in a pre-match rule",
       rule_with("prematch", "handicap", "H",
                 {cmp("minute", ">=", 65.0), cmp("minutes_to_kickoff", "<=", 30.0)}),
       {"赛前市场不能使用滚球分钟、比分或分差条件。"}},
      {"score in a pre-match rule",
       rule_with("prematch", "total", "U", {cmp("home_score", "=", 1.0), cmp("away_score", "=", 0.0)}),
       {"赛前市场不能使用滚球分钟、比分或分差条件。"}},
      {"pre-match rule with red cards, odds, handicap and kick-off minutes",
       rule_with("prematch", "handicap", "H",
                 {cmp("home_red_cards", ">=", 1.0), cmp("home_odds", ">=", 1.9),
                  cmp("target_handicap", ">=", 0.5), cmp("minutes_to_kickoff", "<=", 30.0)}),
       {}},
      {"range with min above max", rule_with("live", "handicap", "H", {range("target_odds", 2.0, 1.8)}),
       {"target_odds 的下限不能大于上限。"}},
      {"range with equal bounds", rule_with("live", "handicap", "H", {range("target_odds", 1.8, 1.8)}), {}},
      {"two bad ranges", rule_with("live", "handicap", "H", {range("home_odds", 2.0, 1.8), range("away_odds", 3.0, 1.0)}),
       {"home_odds 的下限不能大于上限。", "away_odds 的下限不能大于上限。"}},
      {"minute lower above upper",
       rule_with("live", "total", "O", {cmp("minute", ">=", 65.0), cmp("minute", "<=", 60.0)}),
       {"minute 的下限不能大于上限。"}},
      {"minute bounds that touch", rule_with("live", "total", "O", {cmp("minute", ">=", 65.0), cmp("minute", "<=", 65.0)}),
       {}},
      {"strict bounds that touch", rule_with("live", "total", "O", {cmp("minute", ">", 70.0), cmp("minute", "<", 70.0)}),
       {}},
      {"two exact minutes", rule_with("live", "total", "O", {cmp("minute", "=", 60.0), cmp("minute", "=", 70.0)}),
       {"minute 的下限不能大于上限。"}},
      {"negative red cards",
       rule_with("live", "handicap", "H", {cmp("home_red_cards", ">=", -1.0), cmp("away_red_cards", "=", 0.0)}),
       {"红牌数量不能小于0。"}},
      {"negative red cards in a list",
       rule_with("live", "handicap", "H",
                 {Json::object({{"field", "total_red_cards"}, {"op", "in"}, {"values", Json::array({1, -2, nullptr})}})}),
       {"红牌数量不能小于0。"}},
      {"range and red-card texts interleave in condition order",
       rule_with("live", "handicap", "H",
                 {cmp("away_red_cards", "=", -1.0), range("home_odds", 2.0, 1.0), cmp("total_red_cards", "<", -3.0)}),
       {"红牌数量不能小于0。", "home_odds 的下限不能大于上限。", "红牌数量不能小于0。"}},
      {"half in a pre-match rule", rule_with("prematch", "total", "O", {cmp("match_half", "=", 2.0)}),
       {"赛前市场不能使用滚球分钟、比分或分差条件。", "上/下半场条件只能用于滚球规则。"}},
      {"half in a cross-phase rule", rule_with("cross_phase", "handicap", "pregame_giver", {cmp("match_half", "=", 1.0)}),
       {"上/下半场条件只能用于滚球规则。"}},
      {"half in a two-step rule", rule_with("sequence", "total", "U", {cmp("match_half", "=", 1.0)}),
       {"上/下半场条件只能用于滚球规则。"}},
      {"half without a phase", rule_with("", "total", "U", {cmp("match_half", "=", 1.0)}),
       {"上/下半场条件只能用于滚球规则。"}},
      {"second-half goals in the second half",
       rule_with("live", "total", "O", {cmp("match_half", "=", 2.0), cmp("second_half_goals", ">=", 1.0)}),
       {}},
      {"second-half goals in the second half written ==",
       rule_with("live", "total", "O", {cmp("match_half", "==", 2), cmp("second_half_goals", ">=", 1.0)}),
       {}},
      {"second-half goals in the first half",
       rule_with("live", "total", "O", {cmp("match_half", "=", 1.0), cmp("second_half_goals", ">=", 1.0)}),
       {"下半场进球数条件只能用于下半场。"}},
      {"second-half goals without a half", rule_with("live", "total", "O", {cmp("second_half_goals", ">=", 1.0)}),
       {"下半场进球数条件只能用于下半场。"}},
      {"second-half goals with both halves",
       rule_with("live", "total", "O",
                 {cmp("match_half", "=", 1.0), cmp("match_half", "=", 2.0), cmp("second_half_goals", ">=", 1.0)}),
       {"下半场进球数条件只能用于下半场。"}},
      {"second-half goals not whole, negative or absent",
       rule_with("live", "total", "O",
                 {cmp("match_half", "=", 2.0), cmp("second_half_goals", ">=", 1.5), cmp("second_half_goals", ">=", -1.0),
                  Json::object({{"field", "second_half_goals"}, {"op", ">="}}), cmp("second_half_goals", "<=", 3.0)}),
       {"下半场进球数必须是非负整数。", "下半场进球数必须是非负整数。", "下半场进球数必须是非负整数。"}},
      {"odds side against the bet",
       rule_with("live", "total", "O", {cmp("under_odds", ">=", 1.9)}, {{"_odds_bound_target", "U"}}),
       {"赔率方向与下注方向冲突。"}},
      {"home odds are never compared",
       rule_with("live", "total", "O", {cmp("home_odds", ">=", 1.9)}, {{"_odds_bound_target", "H"}}),
       {}},
      {"trailing odds with the losing side",
       rule_with("live", "handicap", "losing_team", {cmp("target_odds", ">=", 1.9)},
                 {{"_odds_bound_target", "trailing_team"}}),
       {}},
      {"odds side without a bet target",
       rule_with("live", "total", "", {cmp("under_odds", ">=", 1.9)}, {{"_odds_bound_target", "U"}}),
       {}},
      {"everything at once, in check order",
       rule_with("prematch", "total", "H",
                 {cmp("target_handicap", ">=", 0.5), cmp("minute", ">=", 70.0), cmp("minute", "<=", 60.0),
                  range("over_odds", 2.0, 1.5), cmp("home_red_cards", "=", -1.0), cmp("match_half", "=", 1.0),
                  cmp("second_half_goals", "=", 0.5)},
                 {{"_direction_market", "handicap"}, {"_odds_bound_target", "O"}}),
       {"市场与下注方向冲突。", "大小球市场不能使用让球盘口条件。", "赛前市场不能使用滚球分钟、比分或分差条件。",
        "over_odds 的下限不能大于上限。", "红牌数量不能小于0。", "minute 的下限不能大于上限。",
        "上/下半场条件只能用于滚球规则。", "下半场进球数条件只能用于下半场。", "下半场进球数必须是非负整数。",
        "赔率方向与下注方向冲突。"}},
      {"no conditions and no temporary keys", _empty_rule(""), {}},
  };
  // The row name goes into the trace, so a failing case is identified by its description.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(_semantic_errors(c.rule), c.expected);
  }
}

TEST(SemanticErrors, ChangesNothing) {
  // The rule is built to raise several texts, so the check covers the error paths as well as the
  // clean one.
  const Json rule = rule_with("prematch", "total", "H", {cmp("minute", ">=", 70.0)},
                              {{"_direction_market", "handicap"}, {"_odds_bound_target", "O"}});
  Json copy = rule;
  // The call's result is ignored; only the argument is compared afterwards.
  _semantic_errors(copy);
  EXPECT_EQ(copy, rule);
}

TEST(SemanticErrors, OddRecordsDoNotFail) {
  // These cover non-object records, conditions that are not an array, non-object conditions, and a
  // field that is not a string.
  const Json odd[] = {
      Json(), Json(5), Json::array(), Json::object({{"conditions", "x"}}),
      Json::object({{"conditions", Json::array({1, "a", nullptr, Json::object({{"field", 3}})})}}),
      Json::object({{"phase", "prematch"},
                     {"conditions", Json::array({Json::object({{"field", "minute"}, {"op", "<="}, {"value", "abc"}}),
                                                 Json::object({{"field", "x"}, {"op", "between"}})})}}),
  };
  // The dump identifies which odd record threw.
  for (const auto& r : odd) {
    EXPECT_NO_THROW(_semantic_errors(r)) << r.dump();
  }
  // A minute whose value is no number bounds nothing, but the field still counts.
  EXPECT_EQ(_semantic_errors(odd[5]), (Texts{"赛前市场不能使用滚球分钟、比分或分差条件。"}));
}

}  // namespace
}  // namespace qiv_rule_parser_v4
