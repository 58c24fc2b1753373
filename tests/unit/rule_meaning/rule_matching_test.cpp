/*
 * Tests how rule matching combines the match scope with the base rule matcher. b::rule_match
 * applies match_scope before the conditions. The saved base matcher skips the match scope but
 * still uses the engine's scope test. Other tests cover verdicts for malformed conditions and team
 * targets, and scope_matches with league lists. The session-day tests follow the Eastern
 * noon-to-noon day read from a fake clock. The fixture loads the module and clears the scope log
 * memory before each test.
 */
#include "qiv_rule_runner_v3_5_auto/rule_matching.hpp"

#include <gtest/gtest.h>

#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_5_auto/eastern_time.hpp"
#include "qiv_rule_runner_v3_5_auto/match_scope.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "util/clock.hpp"

namespace qiv::test {
namespace {

namespace b = qiv_rule_runner_v3_3;
namespace e = qiv_rule_runner_v3_5_auto;
using b::GameRecord;
using b::RuleVerdict;

GameRecord live_game(std::string lid = "100021", std::string league = "英超") {
  GameRecord g;
  g.gid = "8001";
  g.gidm = "7001";
  g.lid = std::move(lid);
  g.league = std::move(league);
  g.home = "A";
  g.away = "B";
  g.phase = b::GamePhase::kLive;
  g.minute = 67;
  g.score_h = 1;
  g.score_c = 0;
  g.total_line = "2.5";
  g.total_value = 2.5;
  g.over_odds = 0.95;
  g.under_odds = 0.85;
  return g;
}

Json league_scope(const char* lid) {
  return Json{{"version", 1},
              {"mode", "league"},
              {"items", Json::array({Json{{"league_id", lid}, {"display_name", "L"}}})}};
}

// A live under rule on every game, minute above 60.
Json rule(Json extra = Json::object()) {
  Json r{{"id", "R1"},     {"schema_version", "3.3"}, {"phase", "live"},          {"market", "ou"},
         {"bet_target", "under"}, {"stake", 50},      {"scope", {{"all", true}}},
         {"conditions", Json::array({Json{{"field", "minute"}, {"op", ">"}, {"value", 60}}})}};
  // Extra keys are merged at top level and replace those of the same name, such as scope or
  // conditions.
  r.update(extra);
  return r;
}

class RuleMatching : public ::testing::Test {
 protected:
  void SetUp() override {
    e::load();
    e::reset_scope_log_dedup();
  }
  // Captures and discards what matching prints; trace, when given, collects the checked
  // conditions.
  static RuleVerdict quiet_rule_match(const GameRecord& g, const Json& r, Json* trace = nullptr) {
    ::testing::internal::CaptureStdout();
    RuleVerdict v = b::rule_match(g, r, nullptr, trace);
    ::testing::internal::GetCapturedStdout();
    return v;
  }
};

TEST_F(RuleMatching, BaseSlotAppliesTheMatchScopeFirst) {
  Json trace = Json::array();
  const Json r = rule({{"match_scope", league_scope("999")}});
  // Outside the match scope the verdict carries the scope's reason, and no condition is traced.
  EXPECT_EQ(quiet_rule_match(live_game(), r, &trace), (RuleVerdict{"NO_MATCH", "LID=100021"}));
  EXPECT_TRUE(trace.empty());
  // The saved base match skips the match scope, yet its scope test is the engine's.
  EXPECT_EQ(e::_base_rule_match()(live_game(), r, nullptr, nullptr), (RuleVerdict{"NO_MATCH", "比赛范围不匹配"}));
  // In scope, the single minute condition adds one trace entry.
  EXPECT_EQ(quiet_rule_match(live_game(), rule(), &trace), (RuleVerdict{"MATCH", "OK"}));
  EXPECT_EQ(trace.size(), 1u);
  // The base namespace's rule_match gives the same verdict as rule_match_v35.
  EXPECT_EQ(quiet_rule_match(live_game(), rule()), e::rule_match_v35(live_game(), rule()));
}

TEST_F(RuleMatching, SecondLoadChangesNothing) {
  // Loading again keeps the same base matcher and the same scope-first matching.
  e::load();
  const Json r = rule({{"match_scope", league_scope("999")}});
  EXPECT_EQ(e::_base_rule_match()(live_game(), r, nullptr, nullptr), (RuleVerdict{"NO_MATCH", "比赛范围不匹配"}));
  EXPECT_EQ(quiet_rule_match(live_game(), r), (RuleVerdict{"NO_MATCH", "LID=100021"}));
}

TEST_F(RuleMatching, VerdictsAsTabled) {
  const Json bad_exact = Json::array({Json{{"field", "home_score"}, {"op", "="}, {"value", 1}}});
  const Json match_items =
      Json::array({Json{{"match_id", "7001"}, {"display_name", "A-B"}, {"home_name", "A"}, {"away_name", "B"}}});
  struct Case {
    const char* name;
    GameRecord game;
    Json rule;
    RuleVerdict expected;
  };
  // A malformed exact-score condition is reported only inside the match scope; outside it, the
  // scope's NO_MATCH comes first. A selected team "C" missing from the scoped match gives UNKNOWN.
  // An empty legacy scope fails even inside the match scope. Minute 50 fails "minute > 60".
  const std::vector<Case> cases = {
      {"malformed exact score in scope", live_game(),
       rule({{"match_scope", league_scope("100021")}, {"conditions", bad_exact}}),
       {"UNKNOWN", "EXACT_SCORE_INVALID:exact_score_requires_home_and_away"}},
      {"malformed exact score outside scope", live_game("5"),
       rule({{"match_scope", league_scope("100021")}, {"conditions", bad_exact}}), {"NO_MATCH", "LID=5"}},
      {"selected team not in the match", live_game(),
       rule({{"match_scope", Json{{"version", 1}, {"mode", "match"}, {"items", match_items}}},
             {"bet_target", "selected_team"},
             {"scope", {{"all", true}, {"team", {{"input", "C"}}}}}}),
       {"UNKNOWN", "TARGET_TEAM_INVALID:selected_team_not_in_match_scope"}},
      {"legacy scope sets nothing", live_game(), rule({{"match_scope", league_scope("100021")}, {"scope", Json::object()}}),
       {"NO_MATCH", "比赛范围不匹配"}},
      {"invalid scope", live_game(), rule({{"match_scope", nullptr}}), {"UNKNOWN", "MATCH_SCOPE_INVALID:scope_not_object"}},
      {"minute fails", [] { GameRecord g = live_game(); g.minute = 50; return g; }(), rule(),
       {"NO_MATCH", "minute 未达到条件"}},
  };
  for (const Case& c : cases) EXPECT_EQ(quiet_rule_match(c.game, c.rule), c.expected) << c.name;
}

TEST_F(RuleMatching, ScopeTestWithLeagueList) {
  const Json all_scope{{"version", 1}, {"mode", "all"}, {"items", Json::array()}};
  // by_input has no lid, and its text "英 超" matches the game's league "英超", so the inner space
  // does not prevent a match by input text.
  const Json by_lid = Json::array({Json{{"lid", "100021"}, {"input", "英超"}}});
  const Json by_input = Json::array({Json{{"lid", ""}, {"input", "英 超"}}});
  struct Case {
    const char* name;
    GameRecord game;
    Json rule;
    bool expected;
  };
  // scope_matches also respects match_scope: a game outside it, or an unusable scope, gives false.
  const std::vector<Case> cases = {
      {"all", live_game(), rule(), true},
      {"nothing set", live_game(), rule({{"scope", Json::object()}}), false},
      {"league list, listed lid", live_game(), rule({{"match_scope", all_scope}, {"scope", {{"league_any", by_lid}}}}), true},
      {"league list, other league", live_game("7", "西甲"),
       rule({{"match_scope", all_scope}, {"scope", {{"league_any", by_lid}}}}), false},
      {"league list by input", live_game("7"), rule({{"scope", {{"league_any", by_input}}}}), true},
      {"outside the match scope", live_game(), rule({{"match_scope", league_scope("1")}}), false},
      {"unusable match scope", live_game(), rule({{"match_scope", nullptr}}), false},
  };
  for (const Case& c : cases) {
    const Json before = c.rule;
    EXPECT_EQ(b::scope_matches(c.game, c.rule), c.expected) << c.name;
    // scope_matches must leave the rule unchanged.
    EXPECT_EQ(c.rule, before) << c.name;
  }
  EXPECT_TRUE(e::_league_any_matches(live_game("7"), Json{{"league_any", by_input}}));
  EXPECT_FALSE(e::_league_any_matches(live_game("7", "西甲"), Json{{"league_any", by_input}}));
}

TEST_F(RuleMatching, SessionDayFollowsTheMonitoringDay) {
  // Turns an Eastern wall time into the clock's system time through its UTC instant.
  auto at = [](int y, int mo, int d, int h) {
    const auto utc = e::EasternDateTime::make(y, mo, d, h)->to_utc();
    return Clock::SystemTime(std::chrono::duration_cast<Clock::SystemTime::duration>(utc.time_since_epoch()));
  };
  auto clock = std::make_shared<FakeClock>(at(2026, 6, 15, 13));
  // The previous default clock is kept and restored at the end.
  const auto previous = set_default_clock(clock);
  const Json r = rule({{"scope", {{"session_day", true}}}});
  auto kickoff = [](const char* text) {
    GameRecord g = live_game();
    g.datetime = text;
    return g;
  };
  const GameRecord today_noon = kickoff("06-15 12:00p"), tomorrow_noon = kickoff("06-16 12:00p"),
                   today_1159 = kickoff("06-15 11:59a");
  // At 13:00 on 15 June and at 11:00 on 16 June the window is noon 15 June to noon 16 June. Noon
  // on 15 June is inside it, 11:59 is before it, and noon on 16 June is after it, so the end is
  // excluded.
  for (int hour_of_check : {13, 11 + 24}) {
    clock->set(at(2026, 6, 15, 0) + std::chrono::hours(hour_of_check));
    EXPECT_TRUE(b::scope_matches(today_noon, r)) << hour_of_check;
    EXPECT_FALSE(b::scope_matches(tomorrow_noon, r)) << hour_of_check;
    EXPECT_FALSE(b::scope_matches(today_1159, r)) << hour_of_check;
  }
  // At noon on 16 June the window has moved forward a day.
  clock->set(at(2026, 6, 16, 12));
  EXPECT_FALSE(b::scope_matches(today_noon, r));
  EXPECT_TRUE(b::scope_matches(tomorrow_noon, r));
  // Empty or unreadable kickoff text fails the session-day scope, and rule_match then gives
  // NO_MATCH with the generic scope reason.
  EXPECT_FALSE(b::scope_matches(kickoff(""), r));
  EXPECT_FALSE(b::scope_matches(kickoff("06-15 25:00p"), r));
  EXPECT_EQ(quiet_rule_match(kickoff(""), r), (RuleVerdict{"NO_MATCH", "比赛范围不匹配"}));
  set_default_clock(previous);
}

}  // namespace
}  // namespace qiv::test
