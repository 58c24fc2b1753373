/*
 * Tests a rule's match_scope. It covers the structure check that yields an error code, and the
 * verdict match_rule_scope gives a game in all, league, team and match modes. It also covers the
 * "[SCOPE]" diagnostic line. The ScopeLine fixture clears the dedup memory before and after each
 * test, then captures what one match plus one log call print. A line appears only when the report
 * for a rule and game pair differs from the one last printed for it. The memory of pairs is
 * bounded.
 */
#include "qiv_rule_runner_v3_5_auto/match_scope.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
using qiv_rule_runner_v3_3::GameRecord;
using qiv_rule_runner_v3_3::RuleVerdict;

// Default game: lid "123", home "Alpha FC", away "Beta", gidm "8888", gid "7777".
GameRecord game(std::string lid = "123", std::string home = "Alpha FC", std::string away = "Beta",
                std::string gidm = "8888", std::string gid = "7777") {
  GameRecord g;
  g.lid = std::move(lid);
  g.home = std::move(home);
  g.away = std::move(away);
  g.gidm = std::move(gidm);
  g.gid = std::move(gid);
  return g;
}

Json with_scope(Json scope) { return Json{{"id", "R1"}, {"match_scope", std::move(scope)}}; }
// A null items leaves the key out entirely, which the "all without items" case depends on.
Json scope(Json mode, Json items, Json version = 1) {
  Json s{{"version", std::move(version)}, {"mode", std::move(mode)}};
  if (!items.is_null()) s["items"] = std::move(items);
  return s;
}
Json league(const char* id) { return Json{{"league_id", id}, {"display_name", "L"}}; }

TEST(MatchScope, StructureCodes) {
  struct Case {
    const char* name;
    Json rule;
    std::optional<std::string> code;
  };
  // Version must be numeric 1: the text "1" and an absent version fail, while 1.0 passes. A
  // padded, capitalised mode is accepted. "all" needs an empty items list and every other mode a
  // non-empty one. Item errors name the item's index, and an item marked pending counts as
  // unavailable. A rule with no match_scope key has no error, but a null value does.
  const std::vector<Case> cases = {
      {"no key", Json{{"id", "R1"}}, std::nullopt},
      {"null", with_scope(nullptr), "scope_not_object"},
      {"text version", with_scope(scope("league", Json::array({league("1")}), "1")), "unsupported_version"},
      {"real version 1.0", with_scope(scope("league", Json::array({league("1")}), 1.0)), std::nullopt},
      {"absent version", with_scope(Json{{"mode", "all"}, {"items", Json::array()}}), "unsupported_version"},
      {"padded mode", with_scope(scope(" League ", Json::array({league("1")}))), std::nullopt},
      {"unknown mode", with_scope(scope("cup", Json::array())), "invalid_mode"},
      {"all empty", with_scope(scope("all", Json::array())), std::nullopt},
      {"all with item", with_scope(scope("all", Json::array({league("1")}))), "all_mode_has_items"},
      {"all without items", with_scope(scope("all", nullptr)), "items_not_list"},
      {"league empty", with_scope(scope("league", Json::array())), "items_empty"},
      {"pending item", with_scope(scope("league", Json::array({Json{{"league_id", "1"}, {"display_name", "L"},
                                                                     {"verification", "pending"}}}))),
       "item_0_unavailable"},
      {"text item", with_scope(scope("league", Json::array({league("1"), "x"}))), "item_1_not_object"},
      {"league id missing", with_scope(scope("league", Json::array({Json{{"display_name", "L"}}}))),
       "item_0_missing_league_id"},
      {"team name missing", with_scope(scope("team", Json::array({Json{{"league_id", "1"}}}))),
       "item_0_missing_display_name"},
      {"blank match id", with_scope(scope("match", Json::array({Json{{"match_id", "  "}, {"display_name", "M"}}}))),
       "item_0_missing_match_id"},
  };
  // error is an optional code; nullopt means the structure is usable.
  for (const Case& c : cases) EXPECT_EQ(e::_validate_match_scope_structure(c.rule).error, c.code) << c.name;
}

TEST(MatchScope, VerdictsOnGames) {
  // The item's league id is padded, and so is one game's lid below; both are trimmed, as the
  // reason "LID=123" shows.
  const Json league_123 = with_scope(scope("league", Json::array({league(" 123 ")})));
  // The item "alpha-fc" matches the home name "Alpha FC", so team names are compared after a
  // normalisation that makes these two equal.
  const Json team_alpha =
      with_scope(scope("team", Json::array({Json{{"display_name", "alpha-fc"}}})));
  const Json match_7777 =
      with_scope(scope("match", Json::array({Json{{"match_id", "7777"}, {"display_name", "M"}}})));
  struct Case {
    const char* name;
    Json rule;
    GameRecord game;
    RuleVerdict expected;
  };
  // Rules without match_scope match with a legacy reason, and an invalid scope gives UNKNOWN with
  // its structure code. A field the mode needs but the game leaves empty gives UNKNOWN, not
  // NO_MATCH. In match mode a non-empty gidm decides: the default game's gidm 8888 fails even
  // though its gid is 7777. gid is used when gidm is empty.
  const std::vector<Case> cases = {
      {"legacy", Json{{"id", "R1"}}, game(), {"MATCH", "legacy_rule_without_match_scope"}},
      {"null scope", with_scope(nullptr), game(), {"UNKNOWN", "MATCH_SCOPE_INVALID:scope_not_object"}},
      {"all", with_scope(scope("all", Json::array())), game(), {"MATCH", "all"}},
      {"league, padded lid", league_123, game(" 123 "), {"MATCH", "LID=123"}},
      {"league, other", league_123, game("124"), {"NO_MATCH", "LID=124"}},
      {"league, no lid", league_123, game(""), {"UNKNOWN", "missing_LID"}},
      {"team, normalised", team_alpha, game(), {"MATCH", "TEAM_H=Alpha FC TEAM_C=Beta"}},
      {"team, other", team_alpha, game("1", "Gamma", "Beta"), {"NO_MATCH", "TEAM_H=Gamma TEAM_C=Beta"}},
      {"team, empty away", team_alpha, game("1", "Alpha FC", ""), {"UNKNOWN", "missing_TEAM_H_or_TEAM_C"}},
      {"match, gidm wins", match_7777, game(), {"NO_MATCH", "GIDM=8888"}},
      {"match, by gid", match_7777, game("1", "A", "B", "", "7777"), {"MATCH", "GID=7777"}},
      {"match, blank gidm", match_7777, game("1", "A", "B", "  ", "7777"), {"UNKNOWN", "missing_GIDM_and_GID"}},
  };
  for (const Case& c : cases) EXPECT_EQ(e::match_rule_scope(c.rule, c.game), c.expected) << c.name;
}

class ScopeLine : public ::testing::Test {
 protected:
  void SetUp() override { e::reset_scope_log_dedup(); }
  void TearDown() override { e::reset_scope_log_dedup(); }
  // Captures stdout around one verdict and one log call and returns what was printed, or "" when
  // the line was held back.
  static std::string observe(const Json& rule, const GameRecord& g) {
    ::testing::internal::CaptureStdout();
    const RuleVerdict v = e::match_rule_scope(rule, g);
    e::_log_match_scope_result(rule, g, v.verdict, v.reason);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(ScopeLine, PrintsOnlyChanges) {
  const Json null_scope = with_scope(nullptr);
  // The line shows the rule id, the mode ("invalid" when the scope is unusable), the result and
  // the reason.
  EXPECT_EQ(observe(null_scope, game()),
            "[SCOPE] rule=R1 mode=invalid result=UNKNOWN MATCH_SCOPE_INVALID reason=MATCH_SCOPE_INVALID:scope_not_object\n");
  // Same pair with the same report prints nothing; a rule with no match scope never prints.
  EXPECT_EQ(observe(null_scope, game()), "");
  EXPECT_EQ(observe(Json{{"id", "R1"}}, game()), "");  // no match scope: never a line

  Json league_rule = with_scope(scope(" League ", Json::array({Json{{"league_id", "123"}, {"display_name", "英超"}}})));
  // The mode is printed as written, spaces included, hence the double space before result.
  EXPECT_EQ(observe(league_rule, game()),
            "[SCOPE] rule=R1 mode= League  result=MATCH reason=LID=123\n");
  EXPECT_EQ(observe(league_rule, game()), "");
  // Another game makes a new pair, so it prints.
  EXPECT_EQ(observe(league_rule, game("124")), "[SCOPE] rule=R1 mode= League  result=NO_MATCH reason=LID=124\n");
  // Adding an item turns the same pair's result into MATCH, so its report changes and it prints
  // again.
  league_rule["match_scope"]["items"].push_back(Json{{"league_id", "124"}, {"display_name", "西甲"}});
  EXPECT_EQ(observe(league_rule, game("124")), "[SCOPE] rule=R1 mode= League  result=MATCH reason=LID=124\n");
  // After a reset, a pair already printed prints again.
  e::reset_scope_log_dedup();
  EXPECT_NE(observe(league_rule, game("124")), "");
}

TEST_F(ScopeLine, ItemsTextIsSortedCompact) {
  // Keys are sorted at every depth with no spaces, and non-ASCII text is kept as is.
  EXPECT_EQ(e::sorted_compact_json(Json::array({Json{{"z", 1}, {"a", Json{{"y", "队"}, {"b", 2.5}}}}})),
            R"([{"a":{"b":2.5,"y":"队"},"z":1}])");
}

TEST_F(ScopeLine, MemoryKeepsTheNewestPairsUpToItsBound) {
  const Json rule = with_scope(nullptr);
  // The memory holds at most SCOPE_DIAG_CACHE_MAX pairs and drops the one seen longest ago.
  const int bound = static_cast<int>(e::SCOPE_DIAG_CACHE_MAX);
  auto game_n = [](int n) { return game("1", "A", "B", "g" + std::to_string(n)); };
  EXPECT_NE(observe(rule, game_n(0)), "");
  // Now the memory is full, with game 0 the oldest.
  for (int n = 1; n < bound; ++n) observe(rule, game_n(n));
  EXPECT_EQ(observe(rule, game_n(0)), "");  // seen again: moves to the newest end
  // bound newer pairs push out everything older, game 0 included.
  for (int n = bound; n < 2 * bound; ++n) observe(rule, game_n(n));
  EXPECT_NE(observe(rule, game_n(0)), "");  // pushed out by `bound` newer pairs

  e::reset_scope_log_dedup();  // bound + 1 distinct pairs seen once each: the first prints again
  const int base = 4 * bound;
  for (int n = 0; n <= bound; ++n) EXPECT_NE(observe(rule, game_n(base + n)), "");
  EXPECT_NE(observe(rule, game_n(base)), "");
  // Printing base again pushed out base + 1, the oldest at that moment, so base + bound is still
  // remembered.
  EXPECT_EQ(observe(rule, game_n(base + bound)), "");
}

TEST_F(ScopeLine, AWholePassOfALargeAccountPrintsOnlyItsChanges) {
  // 200 rules each scoped to one game of a 300-game list, observed pass after pass: the
  // first pass prints every pair, the next ones only the pairs whose report changed.
  std::vector<Json> rules;
  for (int r = 0; r < 200; ++r) {
    Json rule = with_scope(scope("match", Json::array({Json{{"match_id", "g" + std::to_string(r)}, {"display_name", "A vs B"}}})));
    rule["id"] = "R" + std::to_string(r);
    rules.push_back(std::move(rule));
  }
  std::vector<GameRecord> games;
  for (int g = 0; g < 300; ++g) games.push_back(game("1", "A", "B", "g" + std::to_string(g)));
  // Redirects cout into a string stream for one pass, restores the previous buffer, and counts the
  // printed lines.
  auto pass = [&] {
    std::ostringstream out;
    std::streambuf* previous = std::cout.rdbuf(out.rdbuf());
    for (const Json& rule : rules)
      for (const GameRecord& g : games) {
        const RuleVerdict v = e::match_rule_scope(rule, g);
        e::_log_match_scope_result(rule, g, v.verdict, v.reason);
      }
    std::cout.rdbuf(previous);
    const std::string text = out.str();
    return std::count(text.begin(), text.end(), '\n');
  };
  // 200 rules times 300 games gives 60000 new pairs, all printed.
  EXPECT_EQ(pass(), 200 * 300);
  EXPECT_EQ(pass(), 0);
  // All 300 of R7's pairs print, not just g7 and g8, so the report each pair is compared by
  // depends on the scope's items as well as the verdict.
  rules[7]["match_scope"]["items"][0]["match_id"] = "g8";  // R7 now names another game
  EXPECT_EQ(pass(), 300);  // every pair of R7 reports its new scope once
  EXPECT_EQ(pass(), 0);
}

TEST_F(ScopeLine, PeerTextStaysOnOneLine) {
  const Json team_rule =
      with_scope(scope("team", Json::array({Json{{"display_name", "Alpha"}}})));
  // The home name carries a newline and further text; the output must still be one line, with none
  // of the away name in it.
  const std::string out = observe(team_rule, game("1", "X\n[Runner结束]", "继续AUTO"));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(out.find("继续AUTO"), std::string::npos) << out;
}

}  // namespace
}  // namespace qiv::test
