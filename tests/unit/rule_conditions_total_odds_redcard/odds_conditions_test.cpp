#include <gtest/gtest.h>

#include "condition_cases.hpp"
#include "qiv_rule_parser_v4/conditions.hpp"

namespace qiv_rule_parser_v4::test {
namespace {

constexpr const char* kAbsent = "<absent>";

struct OddsCase {
  const char* text;
  const char* bet_target;  // the direction the direction parser found
  Conds conds;
  const char* bound;       // _odds_bound_target afterwards, or kAbsent
  Labels labels;
  const char* residual;    // what this parser alone leaves unrecognised ("." is a separator)
};

std::string bound_of(const Json& rule) {
  return rule.contains("_odds_bound_target") ? rule["_odds_bound_target"].get<std::string>() : kAbsent;
}

TEST(OddsConditions, Table) {
  const OddsCase cases[] = {
      // Side bounds; an omitted comparison word means a floor.
      {"主队赔率>=1.9", "", {"home_odds >= 1.9"}, "H", {{"赔率", "主队赔率>=1.9"}}, ""},
      {"主队赔率1.9", "", {"home_odds >= 1.9"}, "H", {{"赔率", "主队赔率1.9"}}, ""},
      {"主队赔率=1.9", "", {"home_odds = 1.9"}, "H", {{"赔率", "主队赔率=1.9"}}, ""},
      {"客队水位<2", "", {"away_odds < 2"}, "C", {{"赔率", "客队水位<2"}}, ""},
      {"大球水位不低于1.85", "", {"over_odds >= 1.85"}, "O", {{"赔率", "大球水位不低于1.85"}}, ""},
      {"小球赔率最多2.1", "", {"under_odds <= 2.1"}, "U", {{"赔率", "小球赔率最多2.1"}}, ""},
      {"落后方赔率超过2", "", {"target_odds > 2"}, "trailing_team", {{"赔率", "落后方赔率超过2"}}, ""},
      {"赔率:领先队赔率>=1.5", "", {"target_odds >= 1.5"}, "leading_team", {{"赔率", "赔率:领先队赔率>=1.5"}}, ""},
      // "以上" after the number is not read; the rule stays refused.
      {"主队赔率1.9以上", "", {"home_odds >= 1.9"}, "H", {{"赔率", "主队赔率1.9"}}, "以上"},
      // Mended: "2.0内" (within 2.0) is a ceiling, not the default floor.
      {"主队赔率2.0内", "", {"home_odds <= 2"}, "H", {{"赔率", "主队赔率2.0内"}}, ""},
      {"大球水位 1.95 内", "", {"over_odds <= 1.95"}, "O", {{"赔率", "大球水位 1.95 内"}}, ""},
      // With a comparison word of its own, a following 内 changes nothing.
      {"主队赔率>=1.8内", "", {"home_odds >= 1.8"}, "H", {{"赔率", "主队赔率>=1.8内"}}, ""},
      // Several sides and several limits per side; the later row's direction wins.
      {"主队赔率>=1.8 主队赔率<=2.2", "", {"home_odds >= 1.8", "home_odds <= 2.2"}, "H",
       {{"赔率", "主队赔率>=1.8"}, {"赔率", "主队赔率<=2.2"}}, ""},
      {"主队赔率>=1.8 大球赔率<=2.1", "", {"home_odds >= 1.8", "over_odds <= 2.1"}, "O",
       {{"赔率", "主队赔率>=1.8"}, {"赔率", "大球赔率<=2.1"}}, ""},
      {"大球赔率<=2.1 主队赔率>=1.8", "", {"home_odds >= 1.8", "over_odds <= 2.1"}, "O",
       {{"赔率", "主队赔率>=1.8"}, {"赔率", "大球赔率<=2.1"}}, ""},
      // "让方" (an earlier row) matches inside "受让方"; the equal condition is skipped.
      {"受让方赔率>=1.9", "", {"target_odds >= 1.9"}, "handicap_receiver",
       {{"赔率", "让方赔率>=1.9"}, {"赔率", "受让方赔率>=1.9"}}, ""},
      // Chain (赔率 optional after the side word).
      {"1.8<=主队赔率<=2.0", "", {"home_odds >= 1.8", "home_odds <= 2"}, "H",
       {{"赔率区间", "1.8<=主队赔率<=2.0"}}, ""},
      {"1.8<主队<2.0", "", {"home_odds > 1.8", "home_odds < 2"}, "H", {{"赔率区间", "1.8<主队<2.0"}}, ""},
      {"赔率:1.8<=大球水位<2", "", {"over_odds >= 1.8", "over_odds < 2"}, "O",
       {{"赔率区间", "赔率:1.8<=大球水位<2"}}, ""},
      // Only the chain is read.
      {"1.8<=主队赔率<=2.0 大球赔率>=1.9", "", {"home_odds >= 1.8", "home_odds <= 2"}, "H",
       {{"赔率区间", "1.8<=主队赔率<=2.0"}}, "大>=19"},
      // Side range, stored as written.
      {"主队赔率1.8-2.0", "", {"home_odds between 1.8 2"}, "H", {{"赔率区间", "主队赔率1.8-2.0"}}, ""},
      {"主队赔率1.8到2.0", "", {"home_odds between 1.8 2"}, "H", {{"赔率区间", "主队赔率1.8到2.0"}}, ""},
      {"主队水位:1.8至2.0", "", {"home_odds between 1.8 2"}, "H", {{"赔率区间", "主队水位:1.8至2.0"}}, ""},
      {"主队赔率1.8～2.0", "", {"home_odds between 1.8 2"}, "H", {{"赔率区间", "主队赔率1.8-2.0"}}, ""},
      {"主队赔率2.0-1.8", "", {"home_odds between 2 1.8"}, "H", {{"赔率区间", "主队赔率2.0-1.8"}}, ""},
      // Bet odds: bound to the rule's own direction, only when no side form was read.
      {"赔率不低于1.9", "O", {"target_odds >= 1.9"}, "O", {{"下注赔率", "赔率不低于1.9"}}, ""},
      {"赔率不低于1.9", "", {"target_odds >= 1.9"}, "", {{"下注赔率", "赔率不低于1.9"}}, ""},
      {"下注方向赔率<=2.5", "H", {"target_odds <= 2.5"}, "H", {{"下注赔率", "下注方向赔率<=2.5"}}, ""},
      {"水位>=0.9", "U", {"target_odds >= 0.9"}, "U", {{"下注赔率", "水位>=0.9"}}, ""},
      {"赔率1.8到2.0", "U", {"target_odds between 1.8 2"}, "U", {{"赔率区间", "赔率1.8到2.0"}}, ""},
      {"赔率:1.8-2.0", "", {"target_odds between 1.8 2"}, "", {{"赔率区间", "赔率:1.8-2.0"}}, ""},
      // A bare 赔率 needs a comparison word.
      {"赔率1.9", "O", {}, kAbsent, {}, "19"},
      {"主队赔率>=1.8 赔率<=2.2", "", {"home_odds >= 1.8"}, "H", {{"赔率", "主队赔率>=1.8"}}, "<=22"},
      {"1.8<=赔率<=2.0", "O", {"target_odds <= 2"}, "O", {{"下注赔率", "赔率<=2.0"}}, "18<="},
      {"主队 赔率>=1.9", "C", {"target_odds >= 1.9"}, "C", {{"下注赔率", "赔率>=1.9"}}, "主队"},
      // Comparison words outside the accepted list are not read.
      {"主队赔率高于1.9", "", {}, kAbsent, {}, "主队高于19"},
      {"方向=大球;金额=50", "O", {}, kAbsent, {}, "方向=大金额=50"},
  };
  for (const auto& c : cases) {
    auto ctx = context_for(c.text, "", c.bet_target);
    _odds_conditions(ctx);
    EXPECT_EQ(show_conditions(ctx.rule), c.conds) << c.text;
    EXPECT_EQ(bound_of(ctx.rule), c.bound) << c.text;
    EXPECT_EQ(ctx.tracker.labels(), c.labels) << c.text;
    EXPECT_EQ(ctx.tracker.residual(), c.residual) << c.text;
    EXPECT_TRUE(all_numbers_are_floats(ctx.rule)) << c.text;
    EXPECT_EQ(ctx.rule["market"], "") << c.text;
    EXPECT_TRUE(ctx.errors.empty() && ctx.notes.empty()) << c.text;
  }
}

}  // namespace
}  // namespace qiv_rule_parser_v4::test
