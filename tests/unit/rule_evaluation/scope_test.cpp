/*
 * Table-driven checks of how a rule's scope is tested against a game and how its bet target
 * becomes a side. name_matches compares a name with an alias list by normalized key.
 * scope_matches_direct combines the all and session_day flags with league and team selectors.
 * selected_team_side and resolve_side turn the team selector and bet_target into "H", "C" or "",
 * and the builders rule_with_scope and team assemble the rule JSON these functions read.
 */
#include "qiv_rule_runner_v3_3/scope.hpp"

#include <gtest/gtest.h>

#include "engine_fixture.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_3;

// Only equality of whole keys counts, so containment in either direction fails. An alias list that
// is absent, empty or not an array never matches, and the number 1899 matches by its text. A
// whitespace-only alias is skipped even against an empty name, yet "()" and its full-width form,
// which both key to empty, do match.
TEST(NameMatches, ComparesNameKeysOnly) {
  // aliases holds the raw JSON as a rule would store it, so null, a bare string and non-string
  // items can all be fed in.
  struct Case {
    const char* name;
    const char* actual;
    Json aliases;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"absent list", "曼联", nullptr, false},
      {"empty list", "曼联", Json::array(), false},
      {"not a list", "曼联", "曼联", false},
      {"equal", "曼联", Json::array({"曼联"}), true},
      {"only separators and case differ", "Man-Utd (A)", Json::array({" man_utd·a "}), true},
      {"bullets and full-width brackets", "Man•Utd（A）", Json::array({"manutda"}), true},
      {"part of the name", "曼彻斯特联", Json::array({"曼彻斯特"}), false},
      {"name part of the alias", "曼联", Json::array({"曼联二队"}), false},
      {"blank alias skipped", "", Json::array({"  "}), false},
      {"later alias matches", "切尔西", Json::array({"  ", "曼联", "切尔西"}), true},
      {"alias keying to empty matches a name keying to empty", "()", Json::array({"（）"}), true},
      {"number alias by its text", "1899", Json::array({1899}), true},
  };
  for (const Case& c : cases) {
    // Labels every failure with the case name, since all rows share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e::name_matches(c.actual, c.aliases), c.expected);
  }
}

Json rule_with_scope(Json scope) { return Json{{"scope", std::move(scope)}}; }
Json team(const char* input, const char* role, Json names = nullptr) {
  Json t{{"input", input}, {"role", role}};
  // qiv_names is added only when names are given, so the default team selector matches by its
  // input alone.
  if (!names.is_null()) t["qiv_names"] = std::move(names);
  return t;
}

// A scope with no positive selector matches nothing, while all or session_day alone match every
// game. A league list only narrows a scope that also has all, and a list item may match by names
// despite another lid. A single league with a non-blank differing lid does not fall back to names.
// The lid is trimmed, and a blank lid means matching by names, with inner spaces ignored.
TEST(ScopeMatches, TestsLeaguesTeamsAndSelectors) {
  GameRecord g = live_game();  // lid 100021, 英超, A vs B
  struct Case {
    const char* name;
    Json scope;
    bool expected;
  };
  const Json other_lid_named = {{"input", "英超"}, {"lid", "999"}, {"qiv_names", {"英超"}}};
  // In the team rows, home and away require the named club on that side, and the input "a" finds
  // home club A. An absent role acts as either, and an unknown role passes even for a club that is
  // not playing. An empty input is no selector, which leaves nothing set.
  const std::vector<Case> cases = {
      {"nothing set", Json::object(), false},
      {"scope absent", nullptr, false},
      {"all", {{"all", true}}, true},
      {"session_day alone", {{"session_day", true}}, true},
      {"all false", {{"all", false}}, false},
      {"league list alone, accepting", {{"league_any", {{{"input", "英超"}, {"lid", "100021"}}}}}, false},
      {"league list with all, by lid", {{"all", true}, {"league_any", {{{"input", "x"}, {"lid", "100021"}}}}}, true},
      {"league list item with another lid, by name", {{"all", true}, {"league_any", {other_lid_named}}}, true},
      {"league list accepting nothing", {{"all", true}, {"league_any", {{{"input", "西甲"}}}}}, false},
      {"single league with another lid: no fall-back to names", {{"league", other_lid_named}}, false},
      {"single league by lid", {{"league", {{"input", "x"}, {"lid", " 100021 "}}}}, true},
      {"single league with a blank lid, by name", {{"league", {{"input", "英 超"}, {"lid", "   "}}}}, true},
      {"single league by its names", {{"league", {{"input", "EPL"}, {"qiv_names", {"西甲", "英超"}}}}}, true},
      {"single league not matching", {{"league", {{"input", "西甲"}}}}, false},
      {"all and home team playing at home", {{"all", true}, {"team", team("a", "home")}}, true},
      {"all and home team playing away", {{"all", true}, {"team", team("B", "home")}}, false},
      {"away team", {{"team", team("B", "away")}}, true},
      {"either, away club", {{"team", team("B", "either")}}, true},
      {"role absent counts as either", {{"team", {{"input", "B"}}}}, true},
      {"either, neither club", {{"team", team("C", "either")}}, false},
      {"unknown role: no requirement", {{"team", team("C", "middle")}}, true},
      {"team by its names", {{"team", team("曼联", "home", {"A"})}}, true},
      {"team input empty: not a selector", {{"team", team("", "home")}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e::scope_matches_direct(g, rule_with_scope(c.scope)), c.expected);
  }
}

// Both clubs key to the same name, so the either-role check passes but no single side can be
// chosen.
TEST(ScopeMatches, AliasNamingBothClubsPassesEitherButSelectsNoSide) {
  GameRecord g = live_game();
  g.home = "Rovers";
  g.away = "rovers";
  const Json rule = rule_with_scope({{"team", team("Rovers", "either")}});
  EXPECT_TRUE(e::scope_matches_direct(g, rule));
  EXPECT_EQ(e::selected_team_side(g, rule), "");
}

// The live game leads 1:0 with home giving 0.5, so leading is H and trailing or losing is C, while
// a draw or a game not yet started yields "". The giver comes from strong and needs a non-zero
// line, and pregame_giver reads only the snapshot's giver_side.
TEST(ResolveSide, FollowsTheBetTarget) {
  const GameRecord live = live_game();  // 1:0, home gives 0.5
  GameRecord level_score = live;
  level_score.score_c = 1;
  GameRecord level_line = live;
  level_line.handicap_magnitude = 0.0;
  GameRecord away_gives = live;
  away_gives.strong = "C";
  GameRecord no_strong = live;
  no_strong.strong = "";
  const GameRecord pre = prematch_game();
  // Stores C although home gives in the live game, showing that pregame_giver ignores the current
  // line.
  const Json snapshot = {{"giver_side", "C"}};
  const Json empty_snapshot = Json::object();
  // Selects B, the away club, so the selected_team target resolves to C.
  const Json scope_b = {{"team", team("B", "either")}};
  struct Case {
    const char* name;
    // A reference to the locals above, so the table must not outlive them.
    const GameRecord& game;
    Json target;
    const Json* snapshot;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"fixed H", pre, "H", nullptr, "H"},
      {"fixed C", pre, "C", nullptr, "C"},
      {"over has no side", live, "O", nullptr, ""},
      {"under has no side", live, "U", nullptr, ""},
      {"absent target", live, nullptr, nullptr, ""},
      {"empty target", live, "", nullptr, ""},
      {"selected team", live, "selected_team", nullptr, "C"},
      {"leading team", live, "leading_team", nullptr, "H"},
      {"trailing team", live, "trailing_team", nullptr, "C"},
      {"losing team", live, "losing_team", nullptr, "C"},
      {"leading team on a draw", level_score, "leading_team", nullptr, ""},
      {"trailing team on a draw", level_score, "trailing_team", nullptr, ""},
      {"leading team before kick-off", pre, "leading_team", nullptr, ""},
      {"giver", live, "handicap_giver", nullptr, "H"},
      {"receiver", live, "handicap_receiver", nullptr, "C"},
      {"giver, away gives", away_gives, "handicap_giver", nullptr, "C"},
      {"receiver, away gives", away_gives, "handicap_receiver", nullptr, "H"},
      {"giver on a level line", level_line, "handicap_giver", nullptr, ""},
      {"receiver without strong", no_strong, "handicap_receiver", nullptr, ""},
      {"pregame giver without snapshot", live, "pregame_giver", nullptr, ""},
      {"pregame giver with an empty snapshot", live, "pregame_giver", &empty_snapshot, ""},
      {"pregame giver keeps the stored side", live, "pregame_giver", &snapshot, "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json rule = rule_with_scope(scope_b);
    rule["bet_target"] = c.target;
    EXPECT_EQ(e::resolve_side(c.game, rule, c.snapshot), c.expected);
  }
}

// Only the club named decides: A with role away still gives H, and an unknown club or a scope
// without a team gives "".
TEST(SelectedTeamSide, IgnoresTheRole) {
  const GameRecord g = live_game();
  EXPECT_EQ(e::selected_team_side(g, rule_with_scope({{"team", team("A", "away")}})), "H");
  EXPECT_EQ(e::selected_team_side(g, rule_with_scope({{"team", team("B", "home")}})), "C");
  EXPECT_EQ(e::selected_team_side(g, rule_with_scope({{"team", team("Z", "home")}})), "");
  EXPECT_EQ(e::selected_team_side(g, rule_with_scope({{"all", true}})), "");
}

}  // namespace
}  // namespace qiv::test
