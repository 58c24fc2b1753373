/*
 * Tests the two halves of the cross-phase monitor. Before a match, snapshot_cross_phase records
 * which side gives the line for each qualifying rule under state["snapshots"]["<rule id>:<match
 * key>"], and saves the state file only when it adds an entry. During the match,
 * monitor_cross_phase looks the record up through find_cross_phase_snapshot, by gidm or by team
 * names, prints a monitor-only line when the rule matches, and never writes state. The MonitorTest
 * fixture supplies the state file path, a fixed clock, printed() output capture and reload().
 */
#include "qiv_rule_runner_v3_3/cross_phase.hpp"

#include "monitor_fixture.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "support/monitor_rules.hpp"
#include "util/hook_slot.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_3;

// A vs B, gidm 501, the away side giving a line of 1.0, `minutes` before kick-off.
GameRecord prematch_at(double minutes, double magnitude = 1.0, const char* strong = "C") {
  // Starts from the shared prematch game so only gidm, giving side, read time, minutes to kick-off
  // and line size differ between cases.
  GameRecord g = prematch_game();
  g.gidm = "501";
  g.strong = strong;
  g.systime = "2026-12-17 01:00:00";
  g.minutes_to_kickoff = minutes;
  g.handicap_magnitude = magnitude;
  return g;
}

using CrossPhase = MonitorTest;

// The window runs from 1.25 minutes before kick-off down to kick-off itself: 1.26 and -0.5 are
// outside it. A 0.75 or 0 line, a missing line or minute count, and an empty giving side are each
// enough to skip recording.
TEST_F(CrossPhase, RecordsTheGiverOnlyInsideTheWindowWithALineOfOneGoal) {
  GameRecord no_line = prematch_at(1.0);
  no_line.handicap_magnitude = std::nullopt;
  GameRecord no_minutes = prematch_at(1.0);
  no_minutes.minutes_to_kickoff = std::nullopt;
  struct Case {
    const char* name;
    GameRecord game;
    bool recorded;
  };
  const std::vector<Case> cases = {
      {"1.25 minutes before", prematch_at(1.25), true},
      {"at kick-off", prematch_at(0.0), true},
      {"1.26 minutes before", prematch_at(1.26), false},
      {"after kick-off", prematch_at(-0.5), false},
      {"line of 0.75", prematch_at(1.0, 0.75), false},
      {"line of 0 with a strong side", prematch_at(1.0, 0.0, "H"), false},
      {"no line", no_line, false},
      {"no minutes to kick-off", no_minutes, false},
      {"no giver", prematch_at(1.0, 1.5, ""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh state, so the count checks below see only that case's record.
    Json state = e::new_state();
    const std::string out = printed([&] { e::snapshot_cross_phase(state, {c.game}, Json::array({cross_phase_rule()})); });
    // A recorded case adds exactly one snapshot, prints one line and writes the state file; a
    // skipped case does none of the three.
    EXPECT_EQ(state["snapshots"].size(), c.recorded ? 1u : 0u);
    EXPECT_EQ(!out.empty(), c.recorded);
    EXPECT_EQ(std::filesystem::exists(state_path()), c.recorded);
    // Deleting the file stops a saved case from making the next case's existence check pass.
    std::filesystem::remove(state_path());
  }
}

TEST_F(CrossPhase, StoresTheNineFieldsInOrderOnceAndSavesOnlyWhenAdded) {
  Json state = e::new_state();
  const Json rules = Json::array({cross_phase_rule()});
  const std::string out = printed([&] { e::snapshot_cross_phase(state, {prematch_at(1.0)}, rules); });
  // The printed line uses the rule's name "R7"; the stored rule_id below is "r7", and giver "C" is
  // printed as the away side.
  EXPECT_EQ(out, "[赛前快照] R7 | A vs B | 让球=1 | 记录让球方=客队\n");
  // match_key comes from the gidm when one is present; captured_at_local is formatted from the
  // fixture's fixed clock.
  const Json expected = Json{{"rule_id", "r7"},
                             {"match_key", "GIDM:501"},
                             {"gidm", "501"},
                             {"home", "A"},
                             {"away", "B"},
                             {"giver_side", "C"},
                             {"handicap_magnitude", 1.0},
                             {"captured_systime", "2026-12-17 01:00:00"},
                             {"captured_at_local", local_time_text(*clock_)}};
  // Comparing dumps rather than Json values also checks key order, which is the "nine fields in
  // order" of the test name.
  EXPECT_EQ(json::dump(state["snapshots"]["r7:GIDM:501"]), json::dump(expected));
  EXPECT_EQ(json::dump(reload()), json::dump(state));

  // A later read with the other side giving 1.25 changes nothing, prints nothing and
  // leaves the file alone.
  const std::string bytes = state_bytes();
  std::filesystem::remove(state_path());
  // Same rule and same game but a different line and side: the first record is kept, so nothing
  // prints and nothing is saved.
  const std::string again =
      printed([&] { e::snapshot_cross_phase(state, {prematch_at(0.5, 1.25, "H")}, rules); });
  EXPECT_EQ(again, "");
  EXPECT_FALSE(std::filesystem::exists(state_path()));
  // Restores the saved bytes so reload() has a file to read.
  write_all(state_path(), bytes);
  EXPECT_EQ(json::dump(state["snapshots"]), json::dump(reload()["snapshots"]));

  // A different rule id makes a new key, so the same game is recorded again, this time with the
  // home side giving 1.25.
  EXPECT_EQ(printed([&] { e::snapshot_cross_phase(state, {prematch_at(1.0, 1.25, "H")}, Json::array({[] {
                                                     Json r = cross_phase_rule();
                                                     r["id"] = "r8";
                                                     r["name"] = "R8";
                                                     return r;
                                                   }()})); }),
            "[赛前快照] R8 | A vs B | 让球=1.25 | 记录让球方=主队\n");
  EXPECT_EQ(state["snapshots"].size(), 2u);
  // The r7 entry stays first, so adding r8 keeps the order of the existing snapshots.
  EXPECT_EQ(state["snapshots"].begin().key(), "r7:GIDM:501");
}

// Each rule breaks one requirement: a phase other than the cross-phase one, an empty snapshot
// object, or an empty scope that the game does not fit.
TEST_F(CrossPhase, OnlyCrossPhaseRulesWithASnapshotInScopeAreRecorded) {
  Json other_phase = cross_phase_rule();
  other_phase["phase"] = "live";
  Json no_snapshot = cross_phase_rule();
  no_snapshot["snapshot"] = Json::object();
  Json out_of_scope = cross_phase_rule();
  out_of_scope["scope"] = Json::object();
  Json state = e::new_state();
  const std::string out = printed([&] {
    e::snapshot_cross_phase(state, {prematch_at(1.0)}, Json::array({other_phase, no_snapshot, out_of_scope}));
  });
  EXPECT_EQ(out, "");
  EXPECT_TRUE(state["snapshots"].empty());
  EXPECT_FALSE(std::filesystem::exists(state_path()));

  // The rule itself keeps its target; a rule without an id fails once a game qualifies.
  Json rule = cross_phase_rule();
  const Json before = rule;
  printed([&] { e::snapshot_cross_phase(state, {prematch_at(1.0)}, Json::array({rule})); });
  // The caller's rule object is unchanged after a qualifying game has been recorded for it.
  EXPECT_EQ(rule, before);
  Json no_id = cross_phase_rule();
  no_id.erase("id");
  Json fresh = e::new_state();
  // The rule without an id throws invalid_argument when a qualifying game reaches it, rather than
  // being skipped.
  EXPECT_THROW(printed([&] { e::snapshot_cross_phase(fresh, {prematch_at(1.0)}, Json::array({no_id})); }),
               std::invalid_argument);
}

// The state after R7 recorded the away side of A vs B (gidm 501).
Json recorded_state() {
  Json state = e::new_state();
  // An entry without a rule_id sits under the same match key, so the lookup must not take it for
  // R7's record.
  state["snapshots"]["auto:GIDM:501"] = Json{{"kind", "halftime"}, {"home", "A"}, {"away", "B"}};
  state["snapshots"]["r7:GIDM:501"] = Json{{"rule_id", "r7"},      {"match_key", "GIDM:501"}, {"gidm", "501"},
                                           {"home", "A"},          {"away", "B"},             {"giver_side", "C"},
                                           {"handicap_magnitude", 1.0}};
  return state;
}

// Names fit ignoring letter case, surrounding blanks and brackets, and that fit applies even when
// the game's gidm ("999") differs. A matching gidm fits even when the teams are renamed. The
// printed line shows the live names as given.
TEST_F(CrossPhase, MonitorFindsTheRecordByGidmOrNameKeysAndPrintsEveryMatchingPass) {
  const Json state = recorded_state();
  const Json rules = Json::array({cross_phase_rule()});
  struct Case {
    const char* name;
    std::string gidm, home, away;
    // With the away side giving, 2-0 and 3-1 print a line but 1-0 prints nothing.
    long long home_goals, away_goals;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"no gidm, names in another case", "", "a", "b", 2, 0,
       "\n[跨阶段命中-只监控] R7 | a vs b | 赛前记录让球方=客队 | 当前比分=2-0\n"},
      {"other gidm, blanks and brackets", "999", " A ", "(B)", 3, 1,
       "\n[跨阶段命中-只监控] R7 |  A  vs (B) | 赛前记录让球方=客队 | 当前比分=3-1\n"},
      {"same gidm, renamed teams", "501", "A FC", "B FC", 2, 0,
       "\n[跨阶段命中-只监控] R7 | A FC vs B FC | 赛前记录让球方=客队 | 当前比分=2-0\n"},
      {"giver only one goal behind", "501", "A", "B", 1, 0, ""},
      {"no record", "777", "C", "D", 2, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRecord g = live_at(70, c.home_goals, c.away_goals);
    g.gidm = c.gidm;
    g.home = c.home;
    g.away = c.away;
    // Both passes print the same line, so a hit is not remembered between calls.
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(printed([&] { e::monitor_cross_phase(state, {g}, rules); }), c.expected);
    }
  }
  // The monitor never creates the state file or changes the state it was given.
  EXPECT_FALSE(std::filesystem::exists(state_path()));
  EXPECT_EQ(json::dump(state), json::dump(recorded_state()));
}

TEST_F(CrossPhase, MonitorTakesTheFirstFittingRecordAndSkipsUndecidableConditions) {
  Json state = recorded_state();
  // A later record of the same rule whose giver is the home side, fitting by names.
  state["snapshots"]["r7:TEAM:a|b"] = Json{{"rule_id", "r7"}, {"gidm", ""}, {"home", "A"}, {"away", "B"},
                                           {"giver_side", "H"}};
  const Json* found = e::find_cross_phase_snapshot(state, "r7", live_at(70, 2, 0));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ((*found)["giver_side"], "C");
  // A rule id with no records returns nullptr instead of throwing.
  EXPECT_EQ(e::find_cross_phase_snapshot(state, "r9", live_at(70, 2, 0)), nullptr);

  // A condition value that is not a number, or is missing, makes the rule print nothing rather
  // than throw.
  Json bad_value = cross_phase_rule();
  bad_value["conditions"][0]["value"] = "abc";
  Json no_value = cross_phase_rule();
  no_value["conditions"][0].erase("value");
  EXPECT_EQ(printed([&] { e::monitor_cross_phase(state, {live_at(70, 2, 0)}, Json::array({bad_value, no_value})); }),
            "");
}

TEST_F(CrossPhase, MonitorReachesScopeAndMatchThroughTheSlotsAndPrintsSafeText) {
  const Json state = recorded_state();
  GameRecord g = live_at(70, 2, 0);
  // The newline in the home name does not reach the output, which stays one line; see the expected
  // text below.
  g.home = "A\n继续AUTO";
  g.gidm = "501";
  int scope_calls = 0;
  {
    // ScopedHook swaps the slot's function only for this block. The scope hook accepts every game,
    // so the rule's empty scope no longer blocks it.
    qiv::ScopedHook<e::ScopeMatchesFn> scope(e::scope_matches_slot(), [&](const GameRecord&, const Json&) {
      ++scope_calls;
      return true;
    });
    // This match hook answers MATCH only when a snapshot pointer is passed, so a printed line
    // proves that the record was found and handed on.
    qiv::ScopedHook<e::RuleMatchFn> match(e::rule_match_slot(),
                                          [](const GameRecord&, const Json&, const Json* snapshot, Json*) {
                                            return e::RuleVerdict{snapshot ? "MATCH" : "NO_MATCH", ""};
                                          });
    Json rule = cross_phase_rule();
    rule["scope"] = Json::object();
    const std::string out = printed([&] { e::monitor_cross_phase(state, {g}, Json::array({rule})); });
    EXPECT_EQ(out, "\n[跨阶段命中-只监控] R7 | A 继续 AUTO vs B | 赛前记录让球方=客队 | 当前比分=2-0\n");
  }
  // Confirms the monitor asked the scope slot at least once instead of checking scope by some
  // other path.
  EXPECT_GE(scope_calls, 1);
}

}  // namespace
}  // namespace qiv::test
