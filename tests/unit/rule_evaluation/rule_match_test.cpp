/*
 * Tests rule_match_direct, which judges a rule against a game and returns a verdict word (MATCH,
 * NO_MATCH or UNKNOWN) with a reason. It also tests the slot-wrapped rule_match that other code
 * can replace. The table rows show scope judged before missing odds are noticed, and a draw
 * reported ahead of missing odds. Later tests cover the optional per-condition trace, the slots
 * for swapping the scope test or the matcher, and game_key.
 */
#include "qiv_rule_runner_v3_3/rule_match.hpp"

#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_3;
using e::RuleVerdict;

// Builds a single-value condition on the given field.
Json cond(const char* field, const char* op, Json value) {
  return Json{{"field", field}, {"op", op}, {"value", std::move(value)}};
}

TEST(RuleMatch, StepsGiveTheTabledReasons) {
  const GameRecord live = live_game();
  GameRecord no_line = live;
  no_line.handicap_magnitude = std::nullopt;
  GameRecord level_line = live;
  level_line.handicap_magnitude = 0.0;
  // A 1:1 score with no handicap odds: leading and losing team targets get the draw reason, not a
  // missing-odds one.
  GameRecord draw_no_odds = live;
  draw_no_odds.score_c = 1;
  draw_no_odds.home_odds = draw_no_odds.away_odds = std::nullopt;
  GameRecord no_odds = live;
  no_odds.away_odds = std::nullopt;
  GameRecord no_total = live;
  no_total.total_value = std::nullopt;
  GameRecord no_over = live;
  no_over.over_odds = std::nullopt;
  // The home name changes so team_a's scope no longer matches. Odds and line are cleared too,
  // showing scope is judged before they are needed.
  GameRecord outside = live;
  outside.home = "X";
  outside.home_odds = outside.away_odds = outside.handicap_magnitude = std::nullopt;
  const GameRecord pre = prematch_game();

  Json team_a = rule_of("handicap", "H");
  team_a["scope"] = {{"team", {{"input", "A"}, {"role", "home"}}}};
  // A cross_phase rule is expected to match even a pre-match game.
  Json cross = rule_of("handicap", "H");
  cross["phase"] = "cross_phase";
  // With no market, the missing total line is not looked at and the rule matches.
  Json no_market = rule_of("handicap", "H");
  no_market.erase("market");

  struct Case {
    const char* name;
    const GameRecord& game;
    Json rule;
    RuleVerdict expected;
  };
  // Setting a rule's phase to null, as in the leading-team row, lets a pre-match game past the
  // phase check, so the missing score decides. A non-list conditions value is reported under the
  // name conditions.
  const std::vector<Case> cases = {
      {"outside the scope, even without odds", outside, team_a, {"NO_MATCH", "比赛范围不匹配"}},
      {"live rule, pre-match game", pre, rule_of("handicap", "H"), {"NO_MATCH", "阶段不匹配"}},
      {"cross-phase rule is not phase-tested", pre, cross, {"MATCH", "OK"}},
      {"no handicap line", no_line, rule_of("handicap", "H"), {"UNKNOWN", "让球盘口缺失"}},
      {"level line passes", level_line, rule_of("handicap", "H"), {"MATCH", "OK"}},
      {"leading team, score missing", pre, [] { Json r = rule_of("handicap", "leading_team"); r["phase"] = nullptr; return r; }(),
       {"UNKNOWN", "动态方向所需比分缺失"}},
      {"leading team on a draw without odds", draw_no_odds, rule_of("handicap", "leading_team"),
       {"NO_MATCH", "当前平局，没有领先方或落后方"}},
      {"losing team as trailing team", draw_no_odds, rule_of("handicap", "losing_team"),
       {"NO_MATCH", "当前平局，没有领先方或落后方"}},
      {"handicap odd missing", no_odds, rule_of("handicap", "H"), {"UNKNOWN", "让球赔率缺失"}},
      {"pregame giver without snapshot", live, rule_of("handicap", "pregame_giver"), {"UNKNOWN", "当前无法确定下注方向"}},
      {"no total line", no_total, rule_of("total", "U"), {"UNKNOWN", "大小球盘口缺失"}},
      {"over odd missing", no_over, rule_of("total", "U"), {"UNKNOWN", "大小球赔率缺失"}},
      {"total rule needs no side", live, rule_of("total", "U"), {"MATCH", "OK"}},
      {"no market, no market data", no_total, no_market, {"MATCH", "OK"}},
      {"failed condition", live, rule_of("total", "U", {cond("minute", ">=", 70)}), {"NO_MATCH", "minute 未达到条件"}},
      {"condition met", live, rule_of("total", "U", {cond("minute", ">=", 65)}), {"MATCH", "OK"}},
      {"undecidable condition value", live, rule_of("total", "U", {cond("minute", ">=", "abc")}),
       {"UNKNOWN", "minute 缺少必要数据"}},
      {"conditions not a list", live, [] { Json r = rule_of("total", "U"); r["conditions"] = "x"; return r; }(),
       {"UNKNOWN", "conditions 缺少必要数据"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e::rule_match_direct(c.game, c.rule), c.expected);
  }
}

// With the minute unknown, the first condition is undecided and sets the verdict. The trace still
// gets one entry per condition, with keys in a fixed order and null for parts a condition lacks.
// The live 1:0 score gives total_goals 1, so >= 3 is false and in [1, 2] is true.
TEST(RuleMatch, FirstFailingConditionDecidesAndTraceRecordsEveryCondition) {
  GameRecord g = live_game();
  g.minute = std::nullopt;
  const Json rule = rule_of("total", "U",
                            {cond("minute", ">=", 65), cond("total_goals", ">=", 3),
                             Json{{"field", "minute"}, {"op", "between"}, {"min", 1}, {"max", 2}},
                             Json{{"field", "total_goals"}, {"op", "in"}, {"values", {1, 2}}}});
  const RuleVerdict expected{"UNKNOWN", "minute 缺少必要数据"};
  EXPECT_EQ(e::rule_match_direct(g, rule), expected);

  Json trace = Json::array();
  EXPECT_EQ(e::rule_match_direct(g, rule, nullptr, &trace), expected);
  ASSERT_EQ(trace.size(), 4u);
  const Json first = Json::parse(R"({"field":"minute","op":">=","value":65,"min":null,"max":null,"actual":null,"verdict":null})");
  const Json second = Json::parse(R"({"field":"total_goals","op":">=","value":3,"min":null,"max":null,"actual":1,"verdict":false})");
  const Json third = Json::parse(R"({"field":"minute","op":"between","value":null,"min":1,"max":2,"actual":null,"verdict":null})");
  const Json fourth = Json::parse(R"({"field":"total_goals","op":"in","value":null,"min":null,"max":null,"actual":1,"verdict":true})");
  EXPECT_EQ(trace[0].dump(), first.dump());  // key order included
  EXPECT_EQ(trace[1].dump(), second.dump());
  EXPECT_EQ(trace[2].dump(), third.dump());
  EXPECT_EQ(trace[3].dump(), fourth.dump());
}

// Existing trace entries stay in place. The score_pair condition's actual value is appended as [1,
// 0] even though its values list is null.
TEST(RuleMatch, TraceIsOnlyAppendedTo) {
  Json trace = Json::array({"kept"});
  const Json rule = rule_of("total", "U", {cond("score_pair", "in", nullptr)});
  e::rule_match_direct(live_game(), rule, nullptr, &trace);
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0], "kept");
  EXPECT_EQ(trace[1]["actual"], Json::array({1, 0}));
}

// An UNKNOWN from one rule is just a verdict, so the third rule is still judged and matches at
// minute 67.
TEST(RuleMatch, UndecidableConditionDoesNotStopLaterRules) {
  const GameRecord g = live_game();
  const std::vector<Json> rules = {rule_of("total", "U", {cond("minute", ">=", "abc")}),
                                   rule_of("total", "U", {Json{{"field", "minute"}, {"op", "between"}}}),
                                   rule_of("total", "U", {cond("minute", ">=", 60)})};
  std::vector<std::string> verdicts;
  for (const Json& rule : rules) verdicts.push_back(e::rule_match(g, rule).verdict);
  EXPECT_EQ(verdicts, (std::vector<std::string>{"UNKNOWN", "UNKNOWN", "MATCH"}));
}

// set returns the slot's previous function. Installing one that refuses every scope makes
// rule_match and rule_match_direct both report a scope mismatch, so the direct path reads this
// slot too. The old function is restored before the expectations, so the last one and later tests
// run with the normal scope test.
TEST(EngineSlots, ReplacedScopeTestReachesTheModulesOwnRuleMatch) {
  auto refusing = [](const GameRecord&, const Json&) { return false; };
  auto previous = e::scope_matches_slot().set(refusing);
  const RuleVerdict through_slot = e::rule_match(live_game(), rule_of("total", "U"));
  const RuleVerdict direct = e::rule_match_direct(live_game(), rule_of("total", "U"));
  const bool previous_accepts = previous(live_game(), rule_of("total", "U"));
  e::scope_matches_slot().set(previous);
  EXPECT_EQ(through_slot, (RuleVerdict{"NO_MATCH", "比赛范围不匹配"}));
  EXPECT_EQ(direct, through_slot);
  EXPECT_TRUE(previous_accepts);
  EXPECT_EQ(e::rule_match(live_game(), rule_of("total", "U")), (RuleVerdict{"MATCH", "OK"}));
}

// The replacer keeps the function that set returned and forwards every rule to it except the one
// named blocked. slot.reset() then restores the default. The forwarded call still fills the trace
// with one entry for its single condition.
TEST(EngineSlots, ReplacedRuleMatchKeepsThePreviousForTheReplacer) {
  auto& slot = e::rule_match_slot();
  std::function<e::RuleMatchFn> base;
  base = slot.set([&](const GameRecord& g, const Json& r, const Json* s, Json* t) {
    if (r.value("name", "") == "blocked") return RuleVerdict{"UNKNOWN", "blocked"};
    return base(g, r, s, t);
  });
  Json blocked = rule_of("total", "U");
  blocked["name"] = "blocked";
  Json trace = Json::array();
  const RuleVerdict a = e::rule_match(live_game(), blocked);
  const RuleVerdict b = e::rule_match(live_game(), rule_of("total", "U", {cond("minute", ">=", 1)}), nullptr, &trace);
  slot.reset();
  EXPECT_EQ(a, (RuleVerdict{"UNKNOWN", "blocked"}));
  EXPECT_EQ(b, (RuleVerdict{"MATCH", "OK"}));
  EXPECT_EQ(trace.size(), 1u);
  EXPECT_EQ(e::POLL_SECONDS, 5);
}

// When gidm is set, game_key gives GIDM: plus gidm and ignores team renames. With an empty gidm it
// builds TEAM:home|away from lower-cased names stripped of spaces and punctuation. So "Man-Utd
// (A)" and "man utd a" both become manutda.
TEST(GameKey, StableAcrossReads) {
  GameRecord a = live_game();
  a.gidm = "";
  a.home = "Man-Utd (A)";
  a.away = "Chelsea_FC";
  GameRecord b = a;
  b.home = "man utd a";
  b.away = "CHELSEA FC";
  EXPECT_EQ(e::game_key(a), "TEAM:manutda|chelseafc");
  EXPECT_EQ(e::game_key(a), e::game_key(b));
  GameRecord c = live_game();
  const std::string before = e::game_key(c);
  c.home = "Renamed";
  EXPECT_EQ(before, "GIDM:7001");
  EXPECT_EQ(e::game_key(c), before);
}

}  // namespace
}  // namespace qiv::test
