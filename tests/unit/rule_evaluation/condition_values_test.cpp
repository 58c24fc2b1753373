/*
 * Exercises condition_value, which reads one named field from a game record for a rule and yields
 * an integer, a real, a score pair or nothing. It also covers to_json for that result and the
 * stored_whole_number and stored_real_number converters. Each game variant below copies the live
 * fixture and changes one or two fields, so a row isolates a single reason for an empty answer.
 * The rules differ in market and bet target, and two carry a selected team to test team-relative
 * fields.
 */
#include "qiv_rule_runner_v3_3/condition_values.hpp"

#include <gtest/gtest.h>

#include "engine_fixture.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_3;

TEST(ConditionValue, GivesEachFieldOrNone) {
  const GameRecord live = live_game();  // 67', 1:0, clock 2H, line 0.5 home gives, total 2.5
  GameRecord nil_nil = live;
  nil_nil.score_h = nil_nil.score_c = 0;
  GameRecord halftime = live;  // second half, 2:1, half-time 1:1
  halftime.score_h = 2;
  halftime.score_c = 1;
  halftime.halftime_score_h = 1;
  halftime.halftime_score_c = 1;
  // Same scores as halftime, but the clock is at the break, where the half and second-half goals
  // are expected to be unknown.
  GameRecord ht_break = halftime;
  ht_break.clock = "MTIME^HT";
  GameRecord first_half = halftime;
  first_half.clock = "1H^30";
  // The away side now has fewer goals (1) than at half-time (2) while both totals are 3. The
  // expected none shows the check is made per side, not only on the totals, which would give 0.
  GameRecord lost_goal = halftime;
  lost_goal.halftime_score_c = 2;
  // The clock is at the break but the record carries its own match_half, which the table expects
  // to be used.
  GameRecord own_half = ht_break;
  own_half.match_half = 2;
  GameRecord level = live;
  level.handicap_magnitude = 0.0;
  GameRecord no_strong = live;
  no_strong.strong = "";
  GameRecord drop = live;
  drop.total_value = 2.0;
  drop.live_initial_total = 2.5;
  // At 1:1 with total 2.5, line minus goals is 2.5 - 2 = 0.5.
  GameRecord one_one = live;
  one_one.score_c = 1;
  // The away side, trailing 1:0, has two red cards. That gives difference 2, total 2, leading team
  // 0 and trailing team 2.
  GameRecord reds = live;
  reds.away_red_cards = 2;
  GameRecord no_score = live;
  no_score.score_c = std::nullopt;
  const GameRecord pre = prematch_game();

  const Json handicap_h = rule_of("handicap", "H");
  const Json total_u = rule_of("total", "U");
  const Json total_o = rule_of("total", "O");
  const Json pregame = rule_of("handicap", "pregame_giver");
  // These scopes name a team by input: B is the fixture's away club and A its home club.
  Json team_b = rule_of("handicap", "selected_team");
  team_b["scope"]["team"] = {{"input", "B"}, {"role", "either"}};
  Json team_a = team_b;
  team_a["scope"]["team"]["input"] = "A";

  using V = e::ConditionValue;
  // An empty ConditionValue stands for no answer.
  const V none;
  struct Case {
    const char* name;
    const GameRecord& game;
    const Json& rule;
    const char* field;
    V expected;
  };
  // Worked values from the live fixture: the selected team goal diff is 1 - 0 = 1 for A and -1 for
  // B. The home bet's target handicap is the home line, -0.5. Target odds follow the bet side: U
  // gives 0.85, O gives 0.95 and H gives 0.9. A pregame_giver rule with no snapshot has no side,
  // so it gets no target value.
  const std::vector<Case> cases = {
      {"minute", live, handicap_h, "minute", 67LL},
      {"minute before kick-off", pre, handicap_h, "minute", none},
      {"half from the clock", live, handicap_h, "match_half", 2LL},
      {"half at the break", ht_break, handicap_h, "match_half", none},
      {"the record's own half", own_half, handicap_h, "match_half", 2LL},
      {"minutes to kick-off", pre, handicap_h, "minutes_to_kickoff", 42.0},
      {"minutes to kick-off, live", live, handicap_h, "minutes_to_kickoff", none},
      {"home score", live, handicap_h, "home_score", 1LL},
      {"away score", live, handicap_h, "away_score", 0LL},
      {"total goals at 0:0", nil_nil, handicap_h, "total_goals", 0LL},
      {"score pair at 0:0", nil_nil, handicap_h, "score_pair", e::ScorePair{0, 0}},
      {"score pair, a score missing", no_score, handicap_h, "score_pair", none},
      {"total goals, a score missing", no_score, handicap_h, "total_goals", none},
      {"second-half goals", halftime, handicap_h, "second_half_goals", 1LL},
      {"second-half goals at the break", ht_break, handicap_h, "second_half_goals", none},
      {"second-half goals in the first half", first_half, handicap_h, "second_half_goals", none},
      {"second-half goals without half-time scores", live, handicap_h, "second_half_goals", none},
      {"second-half goals, fewer goals than at half-time", lost_goal, handicap_h, "second_half_goals", none},
      {"selected team goal diff, away club", live, team_b, "selected_team_goal_diff", -1LL},
      {"selected team goal diff, home club", live, team_a, "selected_team_goal_diff", 1LL},
      {"selected team goal diff, no team", live, handicap_h, "selected_team_goal_diff", none},
      {"target goal diff", live, handicap_h, "target_goal_diff", 1LL},
      {"target goal diff of a total rule", live, total_u, "target_goal_diff", none},
      {"target goal diff, pregame giver without snapshot", live, pregame, "target_goal_diff", none},
      {"handicap magnitude", live, handicap_h, "handicap_magnitude", 0.5},
      {"selected team is giver", live, team_a, "selected_team_is_giver", 1.0},
      {"selected team is not giver", live, team_b, "selected_team_is_giver", 0.0},
      {"selected team is giver, level line", level, team_a, "selected_team_is_giver", none},
      {"selected team is giver, strong empty", no_strong, team_a, "selected_team_is_giver", 0.0},
      {"target handicap", live, handicap_h, "target_handicap", -0.5},
      {"target handicap, pregame giver without snapshot", live, pregame, "target_handicap", none},
      {"total value", live, handicap_h, "total_value", 2.5},
      {"current total", live, handicap_h, "current_total", 2.5},
      {"live initial total missing", live, handicap_h, "live_initial_total", none},
      {"live total drop", drop, handicap_h, "live_total_drop", 0.5},
      {"live total drop without opening line", live, handicap_h, "live_total_drop", none},
      {"line minus goals", one_one, handicap_h, "total_line_minus_goals", 0.5},
      {"home odds", live, handicap_h, "home_odds", 0.9},
      {"under odds", live, handicap_h, "under_odds", 0.85},
      {"target odds of an under rule", live, total_u, "target_odds", 0.85},
      {"target odds of an over rule", live, total_o, "target_odds", 0.95},
      {"target odds of a home rule", live, handicap_h, "target_odds", 0.9},
      {"target odds, pregame giver without snapshot", live, pregame, "target_odds", none},
      {"red card difference", reds, handicap_h, "red_card_diff_abs", 2LL},
      {"total red cards", reds, handicap_h, "total_red_cards", 2LL},
      {"leading team red cards", reds, handicap_h, "leading_team_red_cards", 0LL},
      {"trailing team red cards", reds, handicap_h, "trailing_team_red_cards", 2LL},
      {"leading team red cards at 0:0", nil_nil, handicap_h, "leading_team_red_cards", none},
      {"trailing team red cards at 0:0", nil_nil, handicap_h, "trailing_team_red_cards", none},
      {"red cards before kick-off", pre, handicap_h, "total_red_cards", none},
      {"unknown field", live, handicap_h, "unbound_goal_diff", none},
      {"empty field", live, handicap_h, "", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e::condition_value(c.game, c.rule, c.field), c.expected);
  }
}

// With a snapshot naming C as the pre-game giver, target_odds comes out as the fixture's away
// odds, 0.96.
TEST(ConditionValue, PregameGiverUsesTheSnapshot) {
  const Json snapshot = {{"giver_side", "C"}};
  const Json rule = rule_of("handicap", "pregame_giver");
  EXPECT_EQ(e::condition_value(live_game(), rule, "target_odds", &snapshot), e::ConditionValue(0.96));
}

// to_json keeps whole numbers as JSON integers rather than reals, and renders a score pair as a
// two-element array.
TEST(ConditionValue, JsonFormForCompareAndTrace) {
  EXPECT_EQ(e::to_json(e::ConditionValue()), Json());
  EXPECT_EQ(e::to_json(e::ConditionValue(3LL)), Json(3));
  EXPECT_TRUE(e::to_json(e::ConditionValue(3LL)).is_number_integer());
  EXPECT_EQ(e::to_json(e::ConditionValue(0.5)), Json(0.5));
  EXPECT_EQ(e::to_json(e::ConditionValue(e::ScorePair{2, 1})), Json::array({2, 1}));
}

// stored_whole_number truncates reals (1.9 to 1) and trims blanks in text. It rejects text holding
// a fraction, non-numeric text, null, arrays and empty text. stored_real_number reads text or
// numbers and gives nullopt otherwise.
TEST(StoredFacts, ConvertAsTheRecordKinds) {
  const std::optional<long long> no_whole;
  const std::vector<std::pair<Json, std::optional<long long>>> wholes = {
      {1, 1},         {"1", 1},          {" 2 ", 2},       {1.9, 1},        {"1.5", no_whole},
      {"x", no_whole}, {nullptr, no_whole}, {Json::array(), no_whole}, {"", no_whole},
  };
  for (const auto& [value, expected] : wholes) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(e::stored_whole_number(value), expected);
  }
  EXPECT_EQ(e::stored_real_number("2.5"), 2.5);
  EXPECT_EQ(e::stored_real_number(2), 2.0);
  EXPECT_EQ(e::stored_real_number("abc"), std::nullopt);
  EXPECT_EQ(e::stored_real_number(nullptr), std::nullopt);
}

}  // namespace
}  // namespace qiv::test
