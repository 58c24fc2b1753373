// Candidate collection behind its guards, the filter of active group locks, and the
// arbitration cycle that persists its losers and prints its decisions.
#include <gtest/gtest.h>

#include <fstream>

#include "auto_cycle_fixture.hpp"
#include "qiv_rule_runner_v3_5_auto/arbitration_cycle.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;

// Runs collection on the fixture state with both live total directions verified.
class Collection : public AutoCycleTest {
 protected:
  e::CollectedCandidates collect(const Json& rules, const std::vector<GameRecord>& live,
                                 const std::vector<GameRecord>& prematch = {}) {
    return e::collect_rule_execution_candidates(state_, rules, live, prematch, verified_markets());
  }
};

// Covers three empty inputs: an empty rule array, null rules, and one rule with no live games. In
// each, the cycle prints nothing, returns empty lists and never creates the state file.
TEST_F(Collection, NothingToDoPrintsAndSavesNothing) {
  const std::vector<GameRecord> games{live_game("G1")};
  for (const Json& rules : {Json::array(), Json(nullptr), Json::array({under_rule("R1")})}) {
    // empty() holds for both the empty array and null, so those two get the game, while the
    // one-rule case gets no games.
    const std::vector<GameRecord> live = rules.empty() ? games : std::vector<GameRecord>{};
    e::AutoRuleCycleResult r;
    EXPECT_EQ(printed([&] { r = e::process_auto_rule_cycle(state_, rules, live, {}, verified_markets()); }), "");
    EXPECT_TRUE(r.candidates.empty() && r.monitor_only.empty() && r.decisions.empty() && r.winners.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(state_path()));
}

// Where a pair lands depends on the ledger and the rule options. FILLED, LOCKED_AMBIGUOUS,
// SUPPRESSED_DUPLICATE and a legacy "submitted" key block collection. PENDING is collected as
// MATCH. PARTIALLY_FILLED is collected even without a match, as NO_MATCH with resume set. Another
// rule's event does not block. once_per_match false after a fill goes to monitor_only. The phases
// "prematch" and "LIVE" are not collected.
TEST_F(Collection, GuardsDecideWhichPairsAreCollected) {
  GameRecord early = live_game("G1");
  early.clock = "2H^60";
  early.minute = 60;
  struct Case {
    const char* name;
    Json events;      // the ledger before the call
    Json extra;       // merged into the rule
    bool matches;     // the game is at minute 70 (else 60, below the rule's 65)
    const char* list;  // "candidates", "monitor_only" or "" (not collected)
    const char* status;
    bool resume;
  } cases[] = {
      {"no event", Json::object(), Json::object(), true, "candidates", "MATCH", false},
      {"not matching", Json::object(), Json::object(), false, "", "", false},
      {"filled", {{"R1:G1:live:total", {{"status", "FILLED"}}}}, Json::object(), true, "", "", false},
      {"legacy key submitted", {{"R1:G1", {{"status", "submitted"}}}}, Json::object(), true, "", "", false},
      {"locked", {{"R1:G1:live:total", {{"status", "LOCKED_AMBIGUOUS"}}}}, Json::object(), true, "", "", false},
      {"lost before", {{"R1:G1:live:total", {{"status", "SUPPRESSED_DUPLICATE"}}}}, Json::object(), true, "", "", false},
      {"pending", {{"R1:G1:live:total", {{"status", "PENDING"}}}}, Json::object(), true, "candidates", "MATCH", false},
      {"partial, no longer matching", {{"R1:G1:live:total", {{"status", "PARTIALLY_FILLED"}}}}, Json::object(), false,
       "candidates", "NO_MATCH", true},
      {"another rule's event", {{"R2:G1:live:total", {{"status", "FILLED"}}}}, Json::object(), true, "candidates",
       "MATCH", false},
      {"repeating rule, filled", {{"R1:G1:live:total", {{"status", "FILLED"}}}}, {{"once_per_match", false}}, true,
       "monitor_only", "MATCH", false},
      {"prematch rule", Json::object(), {{"phase", "prematch"}}, true, "", "", false},
      {"phase in capitals", Json::object(), {{"phase", "LIVE"}}, true, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state per case keeps one case's ledger from leaking into the next.
    state_ = qiv_rule_runner_v3_3::new_state();
    state_["events"] = c.events;
    const Json before = state_;
    // R0 sits at index 0 so that rule_index 1 shows R1's place in the whole list. The size check
    // below also shows R0 never lands in either list.
    const Json rules = Json::array({under_rule("R0", {{"phase", "cross_phase"}}), under_rule("R1", c.extra)});
    const auto got = collect(rules, {c.matches ? live_game("G1") : early});
    // Collection must leave the state unchanged in every case in this table.
    EXPECT_EQ(state_, before);
    const std::vector<e::RuleExecutionCandidate>* list = nullptr;
    if (std::string(c.list) == "candidates") list = &got.candidates;
    if (std::string(c.list) == "monitor_only") list = &got.monitor_only;
    // Exactly one pair is expected when a list is named, and none otherwise.
    EXPECT_EQ(got.candidates.size() + got.monitor_only.size(), list ? 1u : 0u);
    if (!list || list->size() != 1) continue;
    const e::RuleExecutionCandidate& k = list->front();
    EXPECT_EQ((*k.rule)["id"], "R1");
    EXPECT_EQ(k.rule_index, 1);  // the cross-phase rule before it counts
    EXPECT_EQ(k.state_key, c.events.contains("R1:G1") ? "R1:G1" : "R1:G1:live:total");
    EXPECT_EQ(k.match_status, c.status);
    EXPECT_EQ(k.resume_execution, c.resume);
    // The trace stays null for rules other than the diagnostics target, which the diagnostics test
    // below covers.
    EXPECT_TRUE(k.condition_trace.is_null());
    EXPECT_EQ(k.auto_reason, list == &got.candidates ? "滚球大小球已验证" : "重复触发规则暂不自动下注");
  }
}

// A PENDING event whose rule allows at most minute 75 is seen at minute 80. It is not collected,
// and collection itself writes the stopped status to disk and prints the termination line.
TEST_F(Collection, ARuleWhoseWindowClosedFinishesItsOpenEvent) {
  GameRecord late = live_game("G1");
  late.clock = "2H^80";
  late.minute = 80;
  event("R1:G1:live:total", {{"status", "PENDING"}});
  const Json rule = under_rule("R1", {{"conditions", Json::array({Json{{"field", "minute"}, {"op", "<="}, {"value", 75}}})}});
  e::CollectedCandidates got;
  const std::string out = printed([&] { got = collect(Json::array({rule}), {late}); });
  EXPECT_TRUE(got.candidates.empty());
  EXPECT_EQ(reload()["events"]["R1:G1:live:total"]["status"], "STOPPED_RULE_NO_LONGER_MATCHES");
  EXPECT_TRUE(text::contains(out, "[事件终止] rule=R1 gid=G1 reason=RULE_WINDOW_EXITED")) << out;
}

// A rule with unstarted_at_activation and no snapshot collects nothing even though the game
// matches. Once a snapshot under "UNSTARTED_SCOPE:R1" lists G2, only G2 is collected.
TEST_F(Collection, UnstartedScopeRulesSeeOnlyTheirSnapshot) {
  const Json rule = under_rule("R1", {{"scope", {{"all", true}, {"unstarted_at_activation", true}}}});
  EXPECT_TRUE(collect(Json::array({rule}), {live_game("G1")}).candidates.empty());  // no snapshot yet
  state_["snapshots"]["UNSTARTED_SCOPE:R1"] = {{"matches", Json::array({Json{{"gid", "G2"}}})}};
  const auto got = collect(Json::array({rule}), {live_game("G1"), live_game("G2", "西山城", "南湾队")});
  ASSERT_EQ(got.candidates.size(), 1u);
  EXPECT_EQ(got.candidates[0].game->gid, "G2");
}

// For the diagnostics target rule, each blocking ledger entry appends a record naming its skip
// reason. FILLED and ticket_returned both give ALREADY_BET. An entry without a status gives
// EVENT_BLOCKED.
TEST_F(Collection, SkipReasonsReachTheDiagnosticsLog) {
  const std::string id(e::RULE_DIAG_TARGET_RULE_ID);
  const Json rule = under_rule(id, {{"conditions", Json::array({Json{{"field", "minute"}, {"op", ">="}, {"value", 55}}})}});
  struct Case {
    const char* status;  // nullptr: an entry without status
    const char* reason;
  } cases[] = {{"FILLED", "ALREADY_BET"},
               {"ticket_returned", "ALREADY_BET"},
               {"LOCKED_AMBIGUOUS", "LOCKED_AMBIGUOUS"},
               {"SUPPRESSED_DUPLICATE", "SUPPRESSED_DUPLICATE"},
               {nullptr, "EVENT_BLOCKED"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    GameRecord g = live_game("D" + std::to_string(++n));  // a game of its own: no throttle
    g.clock = "2H^60";
    g.minute = 60;
    // Minute 60 passes the rule's ">= 55", so only the ledger entry blocks the pair.
    g.score_h = 0;
    const std::string key = id + ":" + g.gid + ":live:total";
    event(key, c.status ? Json{{"status", c.status}} : Json{{"note", "x"}});
    EXPECT_TRUE(collect(Json::array({rule}), {g}).candidates.empty());
    // Reads to the end of the log, because the record for this call is the last line appended.
    std::ifstream log(e::RULE_DIAG_PATH());
    std::string line, last;
    while (std::getline(log, line)) last = line;
    const Json record = Json::parse(last);
    EXPECT_EQ(record["gid"], g.gid);
    EXPECT_EQ(record["skip_reason"], c.reason);
    EXPECT_EQ(record["final_match"], false);
  }
  // The diagnostics rule's candidate carries its condition trace.
  GameRecord g = live_game("D0");
  const auto got = collect(Json::array({rule}), {g});
  ASSERT_EQ(got.candidates.size(), 1u);
  ASSERT_TRUE(got.candidates[0].condition_trace.is_array());
  EXPECT_EQ(got.candidates[0].condition_trace[0]["field"], "minute");
}

// The same over rule is a candidate while both directions are verified. With "O" erased from the
// verified map, it is only monitored and gets the unverified-direction reason.
TEST_F(Collection, AnUnverifiedDirectionIsOnlyMonitored) {
  const auto got = collect(Json::array({under_rule("R1", {{"bet_target", "O"}})}), {live_game("G1")});
  Json verified = verified_markets();
  verified["live_total"].erase("O");
  const auto only_under =
      e::collect_rule_execution_candidates(state_, Json::array({under_rule("R1", {{"bet_target", "O"}})}),
                                           {live_game("G1")}, {}, verified);
  EXPECT_EQ(got.candidates.size(), 1u);
  ASSERT_EQ(only_under.monitor_only.size(), 1u);
  EXPECT_TRUE(only_under.candidates.empty());
  EXPECT_EQ(only_under.monitor_only[0].auto_reason, "该滚球大小球方向未验证");
}

// Lock filter.

const char* kGroup = "G1:live:total";

// A well-formed lock owned by owner for the given event key. The malformed case below keeps only
// owner_rule_id.
Json lock_of(const char* owner, const std::string& key) {
  return Json{{"owner_rule_id", owner}, {"rule_event_key", key}, {"status", "PENDING"}, {"updated_at", "2026-12-17 10:00:00"}};
}

// A is an "all" rule and B is a match-scope rule on G1. Without a lock both pass. If A owns the
// lock and its event is open (partly filled, or absent so the lock's own PENDING counts), only A
// stays. LOCKED_AMBIGUOUS keeps neither. A finished or lost owner leaves B. An unknown status, a
// lock naming another event key, or a malformed lock keeps neither, and the first and last of
// those print a reason.
TEST_F(Collection, ALockedGroupStaysWithItsOwner) {
  struct Case {
    const char* name;
    const char* owner_status;  // of the owner A's event; nullptr: none (the lock's own status)
    Json lock;
    std::vector<std::string> kept;
    const char* line;  // a "[跨规则锁]" line printed, or nullptr
  } cases[] = {
      {"no lock", "PARTIALLY_FILLED", nullptr, {"A", "B"}, nullptr},
      {"owner resumes", "PARTIALLY_FILLED", lock_of("A", "A:G1:live:total"), {"A"}, nullptr},
      {"owner locked", "LOCKED_AMBIGUOUS", lock_of("A", "A:G1:live:total"), {}, nullptr},  // A waits on its ledger
      {"owner pending by the lock", nullptr, lock_of("A", "A:G1:live:total"), {"A"}, nullptr},
      {"owner finished", "FILLED", lock_of("A", "A:G1:live:total"), {"B"}, nullptr},
      {"owner lost", "RULE_CONFLICT", lock_of("A", "A:G1:live:total"), {"B"}, nullptr},
      {"other event key", "PARTIALLY_FILLED", lock_of("A", "A:G9:live:total"), {}, nullptr},
      {"unknown owner status", "weird", lock_of("A", "A:G1:live:total"), {}, "reason=owner_status_unknown"},
      {"malformed lock", "PARTIALLY_FILLED", Json{{"owner_rule_id", "A"}}, {}, "reason=lock_required_field_missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_ = qiv_rule_runner_v3_3::new_state();
    if (c.owner_status) event("A:G1:live:total", {{"status", c.owner_status}});
    if (!c.lock.is_null()) state_["cross_rule_locks"][kGroup] = c.lock;
    // A's open event under G9 is the key the lock names, while the candidate's key is under G1.
    if (std::string(c.name) == "other event key") event("A:G9:live:total", {{"status", "PARTIALLY_FILLED"}});
    const Json rules = Json::array({under_rule("A"), under_rule("B", {{"match_scope", match_scope_of(live_game("G1"))}})});
    // A resumes even without a match when its order is open.
    const auto collected = collect(rules, {live_game("G1")});
    const Json before = state_;
    std::vector<e::RuleExecutionCandidate> kept;
    // The filter is called directly on the collected candidates, so only the lock map decides what
    // is kept.
    const std::string out = printed([&] { kept = e::_filter_candidates_for_active_cross_rule_locks(state_, collected.candidates); });
    EXPECT_EQ(state_, before);
    std::vector<std::string> ids;
    for (const auto& k : kept) ids.push_back((*k.rule)["id"]);
    EXPECT_EQ(ids, c.kept);
    if (c.line)
      EXPECT_TRUE(text::contains(out, std::string("[跨规则锁] group=") + kGroup) && text::contains(out, c.line)) << out;
    else
      EXPECT_EQ(out, "");
  }
}

// A lock map that is an array drops every candidate and makes no decision. The unverified O1 still
// appears as monitor-only, and the reason is printed.
TEST_F(Collection, AnUnreadableLockMapStopsEveryBetButNotTheMonitoring) {
  state_["cross_rule_locks"] = Json::array();
  Json verified = verified_markets();
  verified["live_total"].erase("O");
  e::AutoRuleCycleResult r;
  const std::string out = printed([&] {
    r = e::process_auto_rule_cycle(state_, Json::array({under_rule("U1"), under_rule("O1", {{"bet_target", "O"}})}),
                                   {live_game("G1")}, {}, verified);
  });
  EXPECT_TRUE(r.candidates.empty() && r.decisions.empty() && r.winners.empty());
  ASSERT_EQ(r.monitor_only.size(), 1u);
  EXPECT_EQ((*r.monitor_only[0].rule)["id"], "O1");
  EXPECT_TRUE(text::contains(out, "reason=cross_rule_locks_not_object")) << out;
}

// The cycle's losers and decision lines.

// The match-scope verdict lines of rule matching left out.
std::string without_scope_lines(const std::string& out) {
  // Rebuilds the output from its non-empty lines, restoring each newline. The empty piece after
  // the final newline is dropped.
  std::string kept;
  for (const std::string& line : text::split(out, "\n"))
    if (!line.empty() && !text::starts_with(line, "[SCOPE]")) kept += line + "\n";
  return kept;
}

// Four rules on G1. ALL1 loses to the match-scope M1 as a scope override, M2 loses as a duplicate
// of M1, and H1 forms its own handicap group. That gives two decisions and two winners. The two
// losers are saved and printed in that order, each line followed by its summary line.
TEST_F(Collection, LosersArePersistedInOutcomeOrderThenTheDecisionIsPrinted) {
  const GameRecord g = live_game("G1");
  const Json rules = Json::array({
      under_rule("ALL1"),                                               // scope override
      under_rule("M1", {{"match_scope", match_scope_of(g)}}),           // winner
      under_rule("M2", {{"match_scope", match_scope_of(g)}}),           // duplicate
      under_rule("H1", {{"market", "handicap"}, {"bet_target", "H"}}),  // a group of its own
  });
  e::AutoRuleCycleResult r;
  const std::string out =
      without_scope_lines(printed([&] { r = e::process_auto_rule_cycle(state_, rules, {g}, {}, verified_markets()); }));
  ASSERT_EQ(r.decisions.size(), 2u);
  ASSERT_EQ(r.winners.size(), 2u);
  EXPECT_EQ((*r.winners[0].rule)["id"], "M1");
  EXPECT_EQ((*r.winners[1].rule)["id"], "H1");
  EXPECT_EQ(r.candidates.size(), 4u);

  const Json events = reload()["events"];
  ASSERT_EQ(events.size(), 2u);
  auto it = events.begin();
  EXPECT_EQ(it.key(), "ALL1:G1:live:total");
  EXPECT_EQ((++it).key(), "M2:G1:live:total");
  const Json all = events["ALL1:G1:live:total"];
  // Checks the whole saved loser record. updated_at is copied from the record itself because its
  // value depends on the time of the run.
  EXPECT_EQ(all, (Json{{"status", "SUPPRESSED_SCOPE_OVERRIDE"},
                       {"reason", "RULE_SCOPE_OVERRIDE"},
                       {"cross_rule_group_key", "G1:live:total"},
                       {"winner_rule_id", "M1"},
                       {"rule_id", "ALL1"},
                       {"scope_mode", "all"},
                       {"direction", "U"},
                       {"updated_at", all["updated_at"]}}));
  EXPECT_EQ(events["M2:G1:live:total"]["status"], "SUPPRESSED_DUPLICATE");
  EXPECT_EQ(out,
            "[RULE_SCOPE_OVERRIDE] group=G1:live:total；winner=M1；rules=ALL1\n"
            "[规则仲裁] 高优先级范围规则已生效，较低范围规则已忽略\n"
            "[RULE_DUPLICATE_SUPPRESSED] group=G1:live:total；winner=M1；rules=M2\n"
            "[规则仲裁] 同级同方向重复规则已忽略\n");

  // The next cycle leaves the losers out and decides again without a line.
  const std::string again =
      without_scope_lines(printed([&] { r = e::process_auto_rule_cycle(state_, rules, {g}, {}, verified_markets()); }));
  // The saved suppressed entries keep ALL1 and M2 out of the next collection. Only M1 and H1
  // remain, and no arbitration line is printed.
  EXPECT_EQ(r.candidates.size(), 2u);
  EXPECT_EQ(again, "");
}

// An over rule and an under rule without ids conflict in one group. That gives one decision and no
// winner, and every missing id prints as "-".
TEST_F(Collection, AConflictFinishesEveryTopRuleAndNamesMissingIdsWithADash) {
  const GameRecord g = live_game("G1");
  Json over = under_rule("X", {{"bet_target", "O"}});
  Json under = under_rule("Y");
  over.erase("id");
  under.erase("id");
  e::AutoRuleCycleResult r;
  const std::string out =
      printed([&] { r = e::process_auto_rule_cycle(state_, Json::array({over, under}), {g}, {}, verified_markets()); });
  ASSERT_EQ(r.decisions.size(), 1u);
  EXPECT_TRUE(r.winners.empty());
  EXPECT_EQ(out, "[RULE_CONFLICT] group=G1:live:total；winner=-；rules=-,-\n[规则仲裁] 规则冲突，本场未下注\n");
  // Both share the key of an id-less rule: the later mark replaces the earlier.
  EXPECT_EQ(reload()["events"][":G1:live:total"]["direction"], "U");
}

// A non-loser outcome such as FILLED is rejected with invalid_argument before anything is written.
TEST_F(Collection, OnlyTheThreeLoserStatusesArePersisted) {
  e::CrossRuleDecision d;
  d.group_key = kGroup;
  e::CrossRuleOutcome o;
  o.status = "FILLED";
  EXPECT_THROW(e::mark_suppressed_rule_event(state_, d, o), std::invalid_argument);
  EXPECT_FALSE(std::filesystem::exists(state_path()));
}

}  // namespace
}  // namespace qiv::test
