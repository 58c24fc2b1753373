// The pre-submit guards: quote line against the main line, odds conditions of the side
// bet on, and the stake within the quote's limits.
#include <gtest/gtest.h>

#include "qiv_rule_runner_v3_5_auto/presubmit_guards.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
using qiv_rule_runner_v3_3::GameRecord;

// Checks the three pre-submit guards against case tables; game builds a GameRecord for G7 from a
// total line, a handicap size and the giving side. The line guard passes when the quote's spread
// matches the game's line for the market. A split spread such as 2.5/3 counts as its mean 2.75,
// full-width slashes are accepted, and a handicap is compared by size regardless of sign. Sides
// are compared only on a non-level line whose quote names one. The odds guard applies only
// conditions relevant to the side bet on, and the amount guard checks a stake against gold_gmin
// and gold_gmax, both inclusive.
GameRecord game(std::optional<double> total, std::optional<double> handicap, const char* strong) {
  GameRecord g;
  g.gid = "G7";
  g.total_value = total;
  g.handicap_magnitude = handicap;
  g.strong = strong;
  return g;
}

TEST(PresubmitGuards, QuoteLine) {
  struct Case {
    const char* name;
    GameRecord game;
    Json quote;
    const char* market;
    bool ok;
  } cases[] = {
      {"split total line equals its mean", game(2.75, 0.5, "H"), {{"spread", "2.5/3"}}, "total", true},
      {"full-width slash", game(2.75, 0.5, "H"), {{"spread", "2.5／3"}}, "total", true},
      {"total moved", game(2.5, 0.5, "H"), {{"spread", "2.75"}}, "total", false},
      {"empty spread", game(2.5, 0.5, "H"), {{"spread", ""}}, "total", false},
      {"game without total", game(std::nullopt, 0.5, "H"), {{"spread", "2.5"}}, "total", false},
      {"handicap by size", game(2.5, 0.5, "H"), {{"spread", "-0.5"}, {"strong", "H"}}, "handicap", true},
      {"giving side changed", game(2.5, 0.5, "H"), {{"spread", "0.5"}, {"strong", "C"}}, "handicap", false},
      {"level line ignores sides", game(2.5, 0.0, "H"), {{"spread", "0"}, {"strong", "C"}}, "handicap", true},
      {"quote side empty", game(2.5, 0.5, "H"), {{"spread", "0.5"}, {"strong", " "}}, "handicap", true},
      {"handicap size changed", game(2.5, 0.5, "H"), {{"spread", "0.5/1"}, {"strong", "H"}}, "handicap", false},
      {"game without handicap", game(2.5, std::nullopt, "H"), {{"spread", "0.5"}}, "handicap", false},
  };
  for (const Case& c : cases) EXPECT_EQ(e::quote_line_guard(c.game, c.quote, c.market), c.ok) << c.name;
}

TEST(PresubmitGuards, FinalOdds) {
  // The minute condition is not about odds, so it does not stop the row at 1.95 from passing even
  // though it asks for minute 99.
  const Json under_rule = {{"market", "total"},
                           {"bet_target", "U"},
                           {"conditions", {{{"field", "under_odds"}, {"op", ">="}, {"value", 1.9}},
                                           {{"field", "minute"}, {"op", ">="}, {"value", 99}}}}};
  // over_rule keeps the same conditions but bets O, so its under_odds condition does not apply.
  Json over_rule = under_rule;
  over_rule["bet_target"] = "O";
  const Json home_rule = {{"market", "handicap"},
                          {"conditions", {{{"field", "home_odds"}, {"op", ">="}, {"value", 0.9}}}}};
  // between reads min and max; 0.9 lies inside, 1.2 outside.
  const Json target_rule = {{"market", "handicap"},
                            {"conditions", {{{"field", "target_odds"}, {"op", "between"}, {"min", 0.8}, {"max", 1.0}}}}};
  const Json odd_operator = {{"market", "handicap"},
                             {"conditions", {{{"field", "target_odds"}, {"op", "~"}, {"value", 0.9}}}}};
  struct Case {
    const char* name;
    Json rule;
    const char* side;
    const char* ioratio;
    bool ok;
  } cases[] = {
      {"under below the condition", under_rule, "H", "0.85", false},
      {"under meets it", under_rule, "H", "1.95", true},
      {"over ignores the under condition", over_rule, "C", "0.85", true},
      {"home condition ignored for the away side", home_rule, "C", "0.5", true},
      {"home condition for the home side", home_rule, "H", "0.5", false},
      {"target odds between", target_rule, "C", "0.9", true},
      {"target odds outside", target_rule, "H", "1.2", false},
      {"empty odds fail a relevant condition", target_rule, "H", "", false},
      {"unknown operator fails", odd_operator, "H", "0.9", false},
      {"no odds condition", Json{{"market", "total"}}, "H", "", true},
  };
  // The quote passed to the guard holds only ioratio, the odds text of the chosen side.
  for (const Case& c : cases) EXPECT_EQ(e::final_odds_guard(c.rule, c.side, Json{{"ioratio", c.ioratio}}), c.ok) << c.name;
}

TEST(PresubmitGuards, Amount) {
  const Json q = {{"gold_gmin", "50"}, {"gold_gmax", "1000"}};
  // Both bounds are inclusive: 50 and 1000 pass, while 49.99 and 1000.01 fail.
  for (double ok : {50.0, 1000.0, 500.0}) EXPECT_TRUE(e::amount_guard(ok, q).ok) << ok;
  for (double bad : {49.99, 1000.01}) EXPECT_FALSE(e::amount_guard(bad, q).ok) << bad;
  e::AmountCheck r = e::amount_guard(60, q);
  EXPECT_EQ(r.lo, 50.0);
  EXPECT_EQ(r.hi, 1000.0);
  // Without a maximum the quote has no limits, so the guard fails and reports neither bound.
  r = e::amount_guard(60, Json{{"gold_gmin", "50"}});
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.lo);
  EXPECT_FALSE(r.hi);
  // An empty minimum counts as 0, so 0.5 passes under a maximum of 100.
  EXPECT_TRUE(e::amount_guard(0.5, Json{{"gold_gmin", ""}, {"gold_gmax", "100"}}).ok);
  EXPECT_FALSE(e::amount_guard("abc", q).ok);
  // A zero or negative stake fails even when the minimum is 0.
  for (double nothing : {0.0, -1.0}) {
    EXPECT_FALSE(e::amount_guard(nothing, Json{{"gold_gmin", "0"}, {"gold_gmax", "100"}}).ok) << nothing;
  }
}

}  // namespace
}  // namespace qiv::test
