// Rule window exit: which time conditions can no longer hold, and the finishing of
// an open event with the release of the rule's own lock.
#include "qiv_rule_runner_v3_5_auto/cross_rule_locks.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_window_exit.hpp"
#include "support/state_file_test.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
using qiv_rule_runner_v3_3::GameRecord;

// Builds a game for gid "G7" from raw clock text and an optional parsed minute. Leaving the minute
// empty makes a case depend on the clock alone. For example, "2H^91" with no minute is still
// expected to end the second half.
GameRecord at(const char* clock, std::optional<long long> minute = std::nullopt) {
  GameRecord g;
  g.gid = "G7";
  g.clock = clock;
  g.minute = minute;
  return g;
}

// Wraps a condition list in the live total rule "R1" with stake 50. With nothing confirmed, that
// stake is what the termination line later shows as remaining=50.
Json with(Json conditions) { return Json{{"id", "R1"}, {"phase", "live"}, {"market", "total"}, {"stake", 50}, {"conditions", conditions}}; }
// Builds a single-value condition. The "between" form needs min and max keys instead of value, so
// it is written out by hand below.
Json cond(const char* field, const char* op, Json value) { return {{"field", field}, {"op", op}, {"value", value}}; }

// Each case names the exit reason expected, or none. Half time ends the first half even in lower
// case with spaces. Minute 90 is still inside the second half and 91 is not. A strict "< 30" ends
// at 30 itself. Both "between" without max and ">=" never end. A non-map entry does not stop the
// scan. Among several conditions, the first one that has ended gives the reason.
TEST(WindowExit, Reasons) {
  const Json first_half = with({cond("match_half", "==", 1)});
  const Json second_half = with({cond("match_half", "=", 2)});
  const Json between = with({{{"field", "minute"}, {"op", "between"}, {"min", 65}, {"max", 80}}});
  struct Case {
    const char* name;
    GameRecord game;
    Json rule;
    const char* reason;  // nullptr: none
  } cases[] = {
      {"no conditions list", at("2H^50", 50), Json{{"conditions", "x"}}, nullptr},
      {"first half running", at("1H^44", 44), first_half, nullptr},
      {"half time", at("MTIME^HT"), first_half, "FIRST_HALF_ENDED"},
      {"half time written loosely", at(" mtime^ht "), first_half, "FIRST_HALF_ENDED"},
      {"second half", at("2H^03", 48), first_half, "FIRST_HALF_ENDED"},
      {"minute 90", at("2H^90", 90), second_half, nullptr},
      {"minute 91", at("2H^91", 91), second_half, "SECOND_HALF_ENDED"},
      {"minute from the clock", at("2H^91"), second_half, "SECOND_HALF_ENDED"},
      {"no minute at all", at(""), second_half, nullptr},
      {"half with >=", at("2H^50", 50), with({cond("match_half", ">=", 1)}), nullptr},
      {"<= 80 at 80", at("2H^80", 80), with({cond("minute", "<=", 80)}), nullptr},
      {"<= 80 at 81", at("2H^81", 81), with({cond("minute", "<=", 80)}), "MINUTE_WINDOW_ENDED"},
      {"< 30 at 30", at("1H^30", 30), with({cond("minute", "<", 30)}), "MINUTE_WINDOW_ENDED"},
      {"between at 80", at("2H^80", 80), between, nullptr},
      {"between at 81", at("2H^81", 81), between, "MINUTE_WINDOW_ENDED"},
      {"between without max", at("2H^85", 85), with({{{"field", "minute"}, {"op", "between"}, {"min", 65}}}), nullptr},
      {">= never ends", at("2H^95", 95), with({cond("minute", ">=", 65)}), nullptr},
      {"a non-map entry first", at("2H^81", 81), with({"x", cond("minute", "<=", 80)}), "MINUTE_WINDOW_ENDED"},
      {"first ending condition decides", at("2H^92", 92), with({cond("minute", "<=", 80), cond("match_half", "==", 2)}),
       "MINUTE_WINDOW_ENDED"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> got = e::rule_window_exit_reason(c.game, c.rule);
    if (c.reason) {
      EXPECT_EQ(got, std::optional<std::string>(c.reason)) << c.name;
    } else {
      // value_or puts any unexpected reason into the failure message.
      EXPECT_FALSE(got) << c.name << ": " << got.value_or("");
    }
  }
}

using WindowExitEvents = StateFileTest;

// A PENDING event whose rule allows at most minute 80 is seen at minute 81. It is stopped with the
// window detail kept, and target_amount is taken from the stake. retry_after is removed and
// pending_attempt is cleared. The lock map is left empty on disk.
TEST_F(WindowExitEvents, FinishesAnOpenEventAndReleasesItsOwnLock) {
  const Json rule = with({cond("minute", "<=", 80)});
  const std::string key = "R1:G7:live:total";
  Json state = qiv_rule_runner_v3_3::new_state();
  state["events"][key] = {{"status", "PENDING"}, {"retry_after", 5}, {"gid", "G7"}};
  // The lock names R1 and this exact event key, which is what lets termination release it. ASSERT
  // ends the test if the claim is refused.
  ASSERT_TRUE(e::claim_cross_rule_lock(state, "G7:live:total", "R1", key));
  // printed captures what the callback writes to stdout. The call returns true only when it
  // finished the event.
  const std::string out = printed([&] { EXPECT_TRUE(e::terminate_rule_window_exited_event(state, key, at("2H^81", 81), rule)); });
  EXPECT_EQ(out,
            "[事件终止] rule=R1 gid=G7 reason=RULE_WINDOW_EXITED confirmed=0 remaining=50 "
            "state=STOPPED_RULE_NO_LONGER_MATCHES\n");
  // reload reads the state file back, so these checks see what was written to disk, not just the
  // in-memory state.
  const Json saved = reload();
  const Json& ev = saved["events"][key];
  EXPECT_EQ(ev["status"], "STOPPED_RULE_NO_LONGER_MATCHES");
  EXPECT_EQ(ev["reason"], "RULE_WINDOW_EXITED");
  EXPECT_EQ(ev["window_exit_detail"], "MINUTE_WINDOW_ENDED");
  EXPECT_EQ(ev["target_amount"], 50);
  EXPECT_EQ(ev["gid"], "G7");
  EXPECT_FALSE(ev.contains("retry_after"));
  EXPECT_TRUE(ev["pending_attempt"].is_null());
  EXPECT_TRUE(saved["cross_rule_locks"].empty());
  // Once stopped, a later cycle changes nothing.
  EXPECT_EQ(printed([&] { EXPECT_FALSE(e::terminate_rule_window_exited_event(state, key, at("2H^85", 85), rule)); }), "");
}

// Statuses that may already have sent an order, have ended, or are empty must all be refused. Each
// refusal returns false, prints nothing and writes no file. A missing event is refused the same
// way.
TEST_F(WindowExitEvents, LeavesEventsThatMayHaveSentAndOtherOwnersLocks) {
  const Json rule = with({cond("minute", "<=", 80)});
  const std::string key = "R1:G7:live:total";
  for (const char* status : {"ATTEMPTING", "LOCKED_AMBIGUOUS", "FILLED", "STOPPED_MARKET_UNAVAILABLE", ""}) {
    Json state = qiv_rule_runner_v3_3::new_state();
    state["events"][key] = {{"status", status}};
    EXPECT_EQ(printed([&] { EXPECT_FALSE(e::terminate_rule_window_exited_event(state, key, at("2H^81", 81), rule)); }), "")
        << status;
    // No state file at all shows the refusal happened before any save.
    EXPECT_FALSE(std::filesystem::exists(state_path())) << status;
  }
  Json state = qiv_rule_runner_v3_3::new_state();
  EXPECT_FALSE(e::terminate_rule_window_exited_event(state, key, at("2H^81", 81), rule));  // no event

  // A partly filled event keeps its target and confirmed amount; another rule's lock stays.
  state["events"][key] = {{"status", "PARTIALLY_FILLED"}, {"target_amount", 100}, {"confirmed_filled_amount", 40}};
  // A second rule's open event in the same group G7:live:total, which then takes the group lock.
  state["events"]["R2:G7:live:total"] = {{"status", "PENDING"}};
  ASSERT_TRUE(e::claim_cross_rule_lock(state, "G7:live:total", "R2", "R2:G7:live:total"));
  GameRecord game = at("2H^81", 81);
  game.gid = "G7";
  // A partly filled event reports remaining = target 100 − confirmed 40 = 60.
  const std::string out = printed([&] { EXPECT_TRUE(e::terminate_rule_window_exited_event(state, key, game, rule)); });
  EXPECT_NE(out.find("confirmed=40 remaining=60"), std::string::npos) << out;
  // R2 still owns the group after R1's event stops, so termination only releases a lock that names
  // its own rule.
  EXPECT_EQ(reload()["cross_rule_locks"]["G7:live:total"]["owner_rule_id"], "R2");
}

}  // namespace
}  // namespace qiv::test
