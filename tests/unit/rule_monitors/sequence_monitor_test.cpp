/*
 * Tests monitor_sequence, which works through the ordered steps of "sequence"-phase rules for each
 * live game. Progress for each rule and match is kept in state["sequence"] as {step, done}, keyed
 * "<id>:GIDM:<gidm>" or, without a gidm, "<id>:TEAM:<home>|<away>" in lower case. Each call tests
 * at most the current step of an entry. When its trigger and conditions hold, it prints a
 * monitor-only line with step, minute, score, direction and stake, moves the entry on, and saves
 * the state; an entry that is only created is not saved.
 */
#include "qiv_rule_runner_v3_3/sequence_monitor.hpp"

#include "monitor_fixture.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_3;

// Every step is a total-goals step; target, stake, trigger and conditions vary per case.
Json step_of(const char* target, int stake, Json trigger, Json conditions = Json::array()) {
  return Json{{"market", "total"},   {"bet_target", target}, {"stake", stake},
              {"trigger", trigger},  {"conditions", conditions}};
}

// R3: under 50 at the start; over 100 at minute 30 if goalless.
Json two_step_rule() {
  // Step 1 fires at match start; step 2 fires from minute 30 on, but only while total goals is 0.
  return Json{{"id", "R3"},
              {"name", "R3"},
              {"phase", "sequence"},
              {"scope", {{"all", true}}},
              {"steps", Json::array({step_of("U", 50, {{"kind", "match_start"}}),
                                     step_of("O", 100, {{"kind", "minute_reached"}, {"minute", 30}},
                                             Json::array({Json{{"field", "total_goals"}, {"op", "="}, {"value", 0}}}))})}};
}

Json progress(long long step, bool done) { return Json{{"step", step}, {"done", done}}; }

using Sequence = MonitorTest;

// After step 1 the saved entry points at step 2. Minute 29 is too early, and minute 30 fires step
// 2, leaving step 3 with done set.
TEST_F(Sequence, ReportsEachStepOnceAndKeepsProgressAcrossAReload) {
  const Json rules = Json::array({two_step_rule()});
  Json state = e::new_state();
  auto run = [&](long long minute) { return printed([&] { e::monitor_sequence(state, {live_at(minute)}, rules); }); };

  EXPECT_EQ(run(0), "\n[多步骤命中-只监控] R3 | 步骤1 | A vs B | 0' | 比分=0-0 | 小球 | 金额=50\n");
  EXPECT_EQ(json::dump(reload()["sequence"]["R3:GIDM:501"], -1), R"({"step":2,"done":false})");
  EXPECT_EQ(run(29), "");
  EXPECT_EQ(run(30), "\n[多步骤命中-只监控] R3 | 步骤2 | A vs B | 30' | 比分=0-0 | 大球 | 金额=100\n");
  EXPECT_EQ(json::dump(reload()["sequence"]["R3:GIDM:501"], -1), R"({"step":3,"done":true})");

  // Once an entry is done, a later call prints nothing and leaves the file bytes as they were.
  state = reload();
  const std::string bytes = state_bytes();
  EXPECT_EQ(run(31), "");
  EXPECT_EQ(state_bytes(), bytes);
}

TEST_F(Sequence, OneStepPerCallAndEachGameKeepsItsOwnEntry) {
  // The second step would hold at once, but is looked at from the next call only.
  Json rule = two_step_rule();
  // With no minute in the trigger, step 2 fires at any minute, which isolates the
  // one-step-per-call rule.
  rule["steps"][1]["trigger"] = Json{{"kind", "minute_reached"}};
  Json state = e::new_state();
  // This game has no gidm, so its entry uses the lower-case TEAM key. At minute 50 it is past the
  // start trigger and stays at step 1.
  GameRecord other = live_at(50);
  other.gidm = "";
  other.home = "C";
  other.away = "D";
  auto run = [&](std::vector<GameRecord> games) {
    return printed([&] { e::monitor_sequence(state, games, Json::array({rule})); });
  };
  EXPECT_EQ(run({live_at(1), other}), "\n[多步骤命中-只监控] R3 | 步骤1 | A vs B | 1' | 比分=0-0 | 小球 | 金额=50\n");
  EXPECT_EQ(json::dump(state["sequence"], -1), R"({"R3:GIDM:501":{"step":2,"done":false},"R3:TEAM:c|d":{"step":1,"done":false}})");
  // Only on the second call does A vs B reach step 2, although the step already held at minute 1.
  EXPECT_EQ(run({live_at(1), other}), "\n[多步骤命中-只监控] R3 | 步骤2 | A vs B | 1' | 比分=0-0 | 大球 | 金额=100\n");
  EXPECT_EQ(state["sequence"]["R3:TEAM:c|d"], progress(1, false));
}

// match_start fires only at minute 0 or 1 and needs a known minute. minute_reached fires from its
// minute on, truncates 60.9 to 60, reads the text "45", and fires at any minute when no minute is
// given. An unknown kind or an empty trigger never fires. A condition fails when the score is
// missing or the value is missing or not a number.
TEST_F(Sequence, TriggersAndConditions) {
  auto rule_with = [](Json trigger, Json conditions = Json::array(), const char* target = "U") {
    Json r = two_step_rule();
    r["steps"] = Json::array({step_of(target, 30, std::move(trigger), std::move(conditions))});
    return r;
  };
  const Json start = {{"kind", "match_start"}};
  const Json at60 = {{"kind", "minute_reached"}, {"minute", 60}};
  const Json at60_real = {{"kind", "minute_reached"}, {"minute", 60.9}};
  auto cond = [](Json value) {
    Json c = {{"field", "total_goals"}, {"op", "="}};
    if (!value.is_null()) c["value"] = value;
    return Json::array({c});
  };
  GameRecord no_minute = live_at(0);
  no_minute.minute = std::nullopt;
  GameRecord no_score = live_at(70);
  no_score.score_h = std::nullopt;
  struct Case {
    const char* name;
    Json rule;
    GameRecord game;
    bool fires;
  };
  const std::vector<Case> cases = {
      {"start at 0", rule_with(start), live_at(0), true},
      {"start at 1", rule_with(start), live_at(1), true},
      {"start at 2", rule_with(start), live_at(2), false},
      {"start without a minute", rule_with(start), no_minute, false},
      {"minute 60 at 59", rule_with(at60), live_at(59), false},
      {"minute 60 at 60", rule_with(at60), live_at(60), true},
      {"minute 60 at 88", rule_with(at60), live_at(88), true},
      {"minute 60.9 truncated at 60", rule_with(at60_real), live_at(60), true},
      {"no minute given", rule_with({{"kind", "minute_reached"}}), live_at(0), true},
      {"text minute", rule_with({{"kind", "minute_reached"}, {"minute", "45"}}), live_at(45), true},
      {"unknown kind", rule_with({{"kind", "goal"}}), live_at(10), false},
      {"empty trigger", rule_with(Json::object()), live_at(10), false},
      {"condition holds", rule_with(start, cond(0)), live_at(0), true},
      {"condition fails", rule_with(start, cond(0)), live_at(0, 1, 0), false},
      {"score missing", rule_with(at60, cond(0)), no_score, false},
      {"value not a number", rule_with(start, cond("abc")), live_at(0), false},
      {"value missing", rule_with(start, cond(Json())), live_at(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json state = e::new_state();
    const std::string out = printed([&] { e::monitor_sequence(state, {c.game}, Json::array({c.rule})); });
    EXPECT_EQ(!out.empty(), c.fires);
    // With one step, firing gives {2, true}; a step that does not fire still leaves a created {1,
    // false} entry.
    EXPECT_EQ(state["sequence"]["R3:GIDM:501"], c.fires ? progress(2, true) : progress(1, false));
  }
}

TEST_F(Sequence, AFailedStepIsTriedAgainAndAPassedStartNeverFires) {
  Json rule = two_step_rule();
  Json state = e::new_state();
  auto run = [&](GameRecord g) { return printed([&] { e::monitor_sequence(state, {g}, Json::array({rule})); }); };
  // Minutes 2 and 3 are both past the start window, so step 1 stays watched without ever firing.
  EXPECT_EQ(run(live_at(2)), "");
  EXPECT_EQ(run(live_at(3)), "");  // first seen past minute 1: step 1 stays watched
  EXPECT_EQ(state["sequence"]["R3:GIDM:501"], progress(1, false));
  EXPECT_FALSE(std::filesystem::exists(state_path()));  // creating an entry alone saves nothing

  // A failing condition leaves step 2 watched; it fires on a later call once it holds.
  state["sequence"]["R3:GIDM:501"] = progress(2, false);
  GameRecord no_score = live_at(40);
  no_score.score_c = std::nullopt;
  // A goal (1-0) and a missing away score both fail the goalless condition without moving the
  // entry.
  EXPECT_EQ(run(live_at(40, 1, 0)), "");
  EXPECT_EQ(run(no_score), "");
  EXPECT_EQ(state["sequence"]["R3:GIDM:501"], progress(2, false));
  EXPECT_NE(run(live_at(41)).find("| 步骤2 |"), std::string::npos);
  EXPECT_EQ(state["sequence"]["R3:GIDM:501"], progress(3, true));
}

// An entry already past the last of two steps is closed silently, and the closing is saved, as
// reload shows.
TEST_F(Sequence, EntriesPastTheLastStepCloseWithoutALine) {
  const Json rules = Json::array({two_step_rule()});
  Json state = e::new_state();
  state["sequence"]["R3:GIDM:501"] = progress(3, false);
  EXPECT_EQ(printed([&] { e::monitor_sequence(state, {live_at(10)}, rules); }), "");
  EXPECT_EQ(reload()["sequence"]["R3:GIDM:501"], progress(3, true));

  Json damaged = e::new_state();
  damaged["sequence"]["R3:GIDM:501"] = progress(1, false);
  // A step that is not a number throws invalid_argument instead of being treated as a fresh start.
  damaged["sequence"]["R3:GIDM:501"]["step"] = "two";
  EXPECT_THROW(e::monitor_sequence(damaged, {live_at(10)}, rules), std::invalid_argument);
}

// A non-sequence phase and an empty step list are both ignored; neither creates an entry.
TEST_F(Sequence, OtherRulesAreIgnoredAndDirectionIsUnderOnlyForU) {
  Json not_sequence = two_step_rule();
  not_sequence["phase"] = "live";
  Json no_steps = two_step_rule();
  no_steps["steps"] = Json::array();
  Json state = e::new_state();
  EXPECT_EQ(printed([&] { e::monitor_sequence(state, {live_at(0)}, Json::array({not_sequence, no_steps})); }), "");
  EXPECT_TRUE(state["sequence"].empty());

  // Only the exact target "U" prints the under label; "O", "H" and lower-case "u" all print the
  // over label.
  for (const char* target : {"O", "H", "u"}) {
    SCOPED_TRACE(target);
    Json rule = two_step_rule();
    rule["steps"][0]["bet_target"] = target;
    Json s = e::new_state();
    EXPECT_NE(printed([&] { e::monitor_sequence(s, {live_at(0)}, Json::array({rule})); }).find("| 大球 |"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace qiv::test
