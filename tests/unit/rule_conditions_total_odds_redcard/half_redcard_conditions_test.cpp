/*
 * Runs the red-card parser, the match-half and second-half goal parsers and the half minute window
 * directly on a context or a hand-built rule, without the full pipeline. The parser tables compare
 * conditions, tracker labels, the residual text, float storage and the absence of errors and
 * notes. The half table runs its three steps in a fixed order, so the window sees the conditions
 * both parsers wrote. The window tests build rules with _empty_rule and add_condition so that only
 * the window's own rules decide the result.
 */
#include <gtest/gtest.h>

#include "condition_cases.hpp"
#include "qiv_rule_parser_v4/conditions.hpp"

namespace qiv_rule_parser_v4::test {
namespace {

struct TextCase {
  const char* text;
  Conds conds;
  // Labels are compared in order, as pairs of a label name and the exact matched text.
  Labels labels;
  const char* residual;  // what this parser alone leaves unrecognised
};

// Every case starts from a context whose market, bet target and phase are empty.
TEST(RedCardConditions, Table) {
  const TextCase cases[] = {
      {"红牌:主队0且客队1", {"home_red_cards = 0", "away_red_cards = 1"}, {{"红牌", "红牌:主队0且客队1"}}, ""},
      {"红牌=主队 1 和 客队 0", {"home_red_cards = 1", "away_red_cards = 0"}, {{"红牌", "红牌=主队 1 和 客队 0"}}, ""},
      // A comma is not a joining word.
      {"红牌:主队0,客队1", {}, {}, "红牌主队0客队1"},
      {"主队红牌>=1", {"home_red_cards >= 1"}, {{"红牌", "主队红牌>=1"}}, ""},
      {"总红牌至少2", {"total_red_cards >= 2"}, {{"红牌", "总红牌至少2"}}, ""},
      {"领先队红牌1", {"leading_team_red_cards = 1"}, {{"红牌", "领先队红牌1"}}, ""},
      {"领先方红牌<1", {"leading_team_red_cards < 1"}, {{"红牌", "领先方红牌<1"}}, ""},
      {"落后方红牌大于等于1", {"trailing_team_red_cards >= 1"}, {{"红牌", "落后方红牌大于等于1"}}, ""},
      {"落后队红牌 不超过 0", {"trailing_team_red_cards <= 0"}, {{"红牌", "落后队红牌 不超过 0"}}, ""},
      // Conditions follow the table order of the side words, not the text order.
      {"客队红牌>=1 主队红牌>=1", {"home_red_cards >= 1", "away_red_cards >= 1"},
       {{"红牌", "主队红牌>=1"}, {"红牌", "客队红牌>=1"}}, ""},
      // Only the first mention of a side counts.
      {"主队红牌>=1 主队红牌<=2", {"home_red_cards >= 1"}, {{"红牌", "主队红牌>=1"}}, "主队红牌<=2"},
      {"主队红牌1张", {"home_red_cards = 1"}, {{"红牌", "主队红牌1"}}, "张"},
      {"红牌=0", {}, {}, "红牌=0"},
      {"红牌差>=1", {"red_card_diff_abs >= 1"}, {{"红牌差", "红牌差>=1"}}, ""},
      {"红牌差1", {"red_card_diff_abs = 1"}, {{"红牌差", "红牌差1"}}, ""},
      // Both sides at once and a side form over the same words.
      {"红牌:主队0且客队1 红牌差1",
       {"home_red_cards = 0", "away_red_cards = 1", "red_card_diff_abs = 1"},
       {{"红牌", "红牌:主队0且客队1"}, {"红牌差", "红牌差1"}}, ""},
      // Counts are whole numbers only.
      {"主队红牌>=1.5", {"home_red_cards >= 1"}, {{"红牌", "主队红牌>=1"}}, "5"},
  };
  for (const auto& c : cases) {
    auto ctx = context_for(c.text);
    // Only the red-card parser runs, so the residual includes text that other parsers would have
    // read.
    _redcard_conditions(ctx);
    EXPECT_EQ(show_conditions(ctx.rule), c.conds) << c.text;
    EXPECT_EQ(ctx.tracker.labels(), c.labels) << c.text;
    EXPECT_EQ(ctx.tracker.residual(), c.residual) << c.text;
    // Whole counts must be stored as floats; "主队红牌>=1.5" reads just the 1 and leaves "5" unread.
    EXPECT_TRUE(all_numbers_are_floats(ctx.rule)) << c.text;
    // Wording this parser refuses shows up only as residual text, never as an error or a note.
    EXPECT_TRUE(ctx.errors.empty() && ctx.notes.empty()) << c.text;
  }
}

// phase_before is written into the rule before parsing; phase_after is the value expected
// afterwards.
struct HalfCase {
  const char* text;
  const char* phase_before;
  const char* phase_after;
  Conds conds;  // after the half and second-half goal parsers, then the window
  Labels labels;
  const char* residual;
};

TEST(MatchHalfConditions, Table) {
  const HalfCase cases[] = {
      {"下半场", "", "live", {"match_half = 2", "minute >= 46", "minute <= 90"}, {{"比赛阶段", "下半场"}}, ""},
      {"上半场", "", "live", {"match_half = 1"}, {{"比赛阶段", "上半场"}}, ""},
      {"仅上半场", "", "live", {"match_half = 1"}, {{"比赛阶段", "仅上半场"}}, ""},
      {"阶段: 下半场", "", "live", {"match_half = 2", "minute >= 46", "minute <= 90"},
       {{"比赛阶段", "阶段: 下半场"}}, ""},
      {"比赛进入下半场", "", "live", {"match_half = 2", "minute >= 46", "minute <= 90"},
       {{"比赛阶段", "比赛进入下半场"}}, ""},
      // Only the first mention counts.
      {"上半场 下半场", "", "live", {"match_half = 1"}, {{"比赛阶段", "上半场"}}, "下半场"},
      // A phase set earlier is kept (the semantic checks refuse a pre-match half).
      {"赛前 下半场", "prematch", "prematch", {"match_half = 2", "minute >= 46", "minute <= 90"},
       {{"比赛阶段", "下半场"}}, "赛前"},
      // Second-half goals.
      {"下半场进球数>=1", "", "live",
       {"match_half = 2", "second_half_goals >= 1", "minute >= 46", "minute <= 90"},
       {{"比赛阶段", "下半场"}, {"下半场进球数", "下半场进球数>=1"}}, ""},
      {"下半场进球1", "", "live", {"match_half = 2", "second_half_goals = 1", "minute >= 46", "minute <= 90"},
       {{"比赛阶段", "下半场"}, {"下半场进球数", "下半场进球1"}}, ""},
      {"下半场已有1球", "", "live", {"match_half = 2", "second_half_goals = 1", "minute >= 46", "minute <= 90"},
       {{"比赛阶段", "下半场"}, {"下半场进球数", "下半场已有1球"}}, ""},
      // Text order, whichever wording.
      {"下半场已有1球 下半场进球数<=3", "", "live",
       {"match_half = 2", "second_half_goals = 1", "second_half_goals <= 3", "minute >= 46", "minute <= 90"},
       {{"比赛阶段", "下半场"}, {"下半场进球数", "下半场已有1球"}, {"下半场进球数", "下半场进球数<=3"}}, ""},
      // No goal yet in the second half: zero second-half goals.
      {"下半场还没进球", "", "live", {"match_half = 2", "second_half_goals = 0", "minute >= 46", "minute <= 90"},
       {{"比赛阶段", "下半场"}, {"下半场进球数", "下半场还没进球"}}, ""},
      {"下半场 没有入球", "", "live", {"match_half = 2", "second_half_goals = 0", "minute >= 46", "minute <= 90"},
       {{"比赛阶段", "下半场"}, {"下半场进球数", "下半场 没有入球"}}, ""},
      {"下半场还没有进球", "", "live", {"match_half = 2", "second_half_goals = 0", "minute >= 46", "minute <= 90"},
       {{"比赛阶段", "下半场"}, {"下半场进球数", "下半场还没有进球"}}, ""},
      // Without 下半场 right before it, no-goal wording is the score parser's.
      {"下半场,还没进球", "", "live", {"match_half = 2", "minute >= 46", "minute <= 90"},
       {{"比赛阶段", "下半场"}}, "没进"},
      {"上半场 下半场进球数>=1", "", "live", {"match_half = 1", "second_half_goals >= 1"},
       {{"比赛阶段", "上半场"}, {"下半场进球数", "下半场进球数>=1"}}, ""},
      {"滚球;方向=大球", "", "", {}, {}, "滚方向=大"},
  };
  for (const auto& c : cases) {
    // Seeding the phase lets the "赛前 下半场" case show that a phase set earlier is not overwritten by
    // the half.
    auto ctx = context_for(c.text, "", "", c.phase_before);
    _match_half_conditions(ctx);
    _second_half_goal_conditions(ctx);
    // The window takes only the rule, so it adds no labels and consumes no text; it adds the
    // minute >= 46 and minute <= 90 conditions after the parsers' own conditions.
    _apply_match_half_minute_window(ctx.rule);
    // A named half turns an empty phase into "live"; the last case has no half, so the phase stays
    // empty, because these parsers do not read 滚球.
    EXPECT_EQ(ctx.rule["phase"], c.phase_after) << c.text;
    EXPECT_EQ(show_conditions(ctx.rule), c.conds) << c.text;
    EXPECT_EQ(ctx.tracker.labels(), c.labels) << c.text;
    EXPECT_EQ(ctx.tracker.residual(), c.residual) << c.text;
    EXPECT_TRUE(all_numbers_are_floats(ctx.rule)) << c.text;
    EXPECT_EQ(ctx.rule["market"], "") << c.text;  // a half is not a market
    EXPECT_TRUE(ctx.errors.empty() && ctx.notes.empty()) << c.text;
  }
}

// The window over minute bounds the minute parser wrote: (half, the user's minute
// conditions) -> the conditions afterwards. Only bounds outside 46-90 get a window
// bound beside them; nothing of the user's is changed or removed.
TEST(MatchHalfMinuteWindow, Table) {
  struct MinuteCond { const char* op; double value; };
  // A case lists the half and the user's minute conditions in the order they are added; after is
  // the whole list the window leaves behind.
  struct Case {
    double half;
    std::vector<MinuteCond> minutes;
    Conds after;
  };
  // Worked cases: half 2 with >= 30 has a floor below 46 and no ceiling, so both >= 46 and <= 90
  // are added; <= 80 is already inside, so only >= 46 is added; an equality such as = 70 gets
  // nothing, and half 1 never gets a window.
  const Case cases[] = {
      {2, {}, {"match_half = 2", "minute >= 46", "minute <= 90"}},
      {2, {{">=", 60}}, {"match_half = 2", "minute >= 60", "minute <= 90"}},
      {2, {{">=", 30}}, {"match_half = 2", "minute >= 30", "minute >= 46", "minute <= 90"}},
      {2, {{"<=", 80}}, {"match_half = 2", "minute <= 80", "minute >= 46"}},
      {2, {{"<=", 95}}, {"match_half = 2", "minute <= 95", "minute >= 46", "minute <= 90"}},
      {2, {{"=", 70}}, {"match_half = 2", "minute = 70"}},
      {2, {{"==", 70}}, {"match_half = 2", "minute == 70"}},
      {2, {{"<=", 30}}, {"match_half = 2", "minute <= 30", "minute >= 46"}},
      {2, {{">", 45}}, {"match_half = 2", "minute > 45", "minute >= 46", "minute <= 90"}},
      {2, {{">=", 46}, {"<", 90}}, {"match_half = 2", "minute >= 46", "minute < 90"}},
      {2, {{">=", 50}, {">=", 40}, {"<=", 95}, {"<=", 85}},
       {"match_half = 2", "minute >= 50", "minute >= 40", "minute <= 95", "minute <= 85"}},
      {1, {}, {"match_half = 1"}},
      {1, {{">=", 30}}, {"match_half = 1", "minute >= 30"}},
  };
  for (const auto& c : cases) {
    // Conditions are added in call order, so match_half comes first in every expected list.
    Json rule = _empty_rule("");
    add_condition(rule, "match_half", "=", c.half);
    for (const auto& m : c.minutes) add_condition(rule, "minute", m.op, m.value);
    _apply_match_half_minute_window(rule);
    EXPECT_EQ(show_conditions(rule), c.after);
  }
}

TEST(MatchHalfMinuteWindow, ReadsRangesAndSkipsConditionsWithoutValue) {
  Json rule = _empty_rule("");
  add_condition(rule, "match_half", "=", 2);
  // With a between range of 50 to 80 and no value, the window reads min and max as both bounds,
  // and since both lie inside 46-90 it adds nothing.
  add_condition(rule, "minute", "between", nullptr, 50, 80);
  _apply_match_half_minute_window(rule);
  EXPECT_EQ(show_conditions(rule), (Conds{"match_half = 2", "minute between 50 80"}));

  Json no_value = _empty_rule("");
  add_condition(no_value, "match_half", "==", 2);
  // A minute condition without a value counts as no bound, so both window bounds are still
  // appended after it.
  no_value["conditions"].push_back(Json{{"field", "minute"}, {"op", ">="}});
  _apply_match_half_minute_window(no_value);
  EXPECT_EQ(show_conditions(no_value), (Conds{"match_half == 2", "minute >=", "minute >= 46", "minute <= 90"}));
}

TEST(MatchHalfMinuteWindow, NeedsTheSecondHalfAsAnEquality) {
  // A match_half of 2 written with >= or between, even one carrying min and max of 2, is not the
  // second half as an equality, so no window is added and the single condition stays.
  for (const char* op : {">=", "between"}) {
    Json rule = _empty_rule("");
    add_condition(rule, "match_half", op, 2, 2, 2);
    _apply_match_half_minute_window(rule);
    EXPECT_EQ(rule["conditions"].size(), 1u) << op;
  }
  // Half 1 and half 2 together still get the window for the equality with 2, which gives two
  // halves plus two minute bounds.
  Json both = _empty_rule("");
  add_condition(both, "match_half", "=", 1);
  add_condition(both, "match_half", "=", 2);
  _apply_match_half_minute_window(both);
  EXPECT_EQ(both["conditions"].size(), 4u);

  Json odd = Json::object();  // a record without a condition list is left alone
  _apply_match_half_minute_window(odd);
  EXPECT_EQ(odd, Json::object());
}

}  // namespace
}  // namespace qiv_rule_parser_v4::test
