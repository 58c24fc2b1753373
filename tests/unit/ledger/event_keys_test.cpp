// Event keys and the ledger's read-only predicates.
#include <optional>

#include "ledger_fixture.hpp"
#include "qiv_rule_runner_v3_5_auto/event_ledger.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;

// Checks how an event's ledger key is built and chosen, and how the ledger's status predicates
// answer. The split key joins rule id, game id, phase and market with colons, leaving a field
// empty when the rule lacks it. An existing rule:game entry is chosen over the split key unless a
// split entry also exists. Some statuses block, some ask to be resumed, and rejections with a
// future retry_after block until the fixed clock reaches that time. Unknown, empty, null or
// lower-case statuses block but are never resumed. kRule is the rule shared by the key tests.
const Json kRule = {{"id", "R1"}, {"phase", "live"}, {"market", "handicap"}};

using EventKeys = LedgerTest;

TEST_F(EventKeys, SplitKeyLegacyKeyAndTheirChoice) {
  EXPECT_EQ(e::split_event_key(kRule, "G7"), "R1:G7:live:handicap");
  EXPECT_EQ(e::split_event_key(Json{{"id", "R1"}, {"market", "handicap"}}, "G7"), "R1:G7::handicap");
  // An empty rule still yields four fields, with only the game id filled.
  EXPECT_EQ(e::split_event_key(Json::object(), "G7"), ":G7::");

  Json state = qiv_rule_runner_v3_3::new_state();
  EXPECT_EQ(e::event_state_key(state, kRule, "G7"), "R1:G7:live:handicap");
  state["events"]["R1:G7"] = {{"status", "submitted"}};
  // Once a legacy R1:G7 entry exists, it is chosen over the split key.
  EXPECT_EQ(e::event_state_key(state, kRule, "G7"), "R1:G7");
  // The older entry blocks the rule on that game for every phase and market.
  for (const char* market : {"handicap", "total"}) {
    Json rule = kRule;
    rule["market"] = market;
    const std::string key = e::event_state_key(state, rule, "G7");
    EXPECT_EQ(key, "R1:G7");
    EXPECT_TRUE(e::event_blocks_execution(state, key));
  }
  state["events"]["R1:G7"] = {{"status", "uncertain_locked"}};
  EXPECT_TRUE(e::event_blocks_execution(state, e::event_state_key(state, kRule, "G7")));
  // When both entries exist, the split key wins again, so a split entry takes over from the legacy
  // one.
  state["events"]["R1:G7:live:handicap"] = {{"status", "PENDING"}};
  EXPECT_EQ(e::event_state_key(state, kRule, "G7"), "R1:G7:live:handicap");
  // A state without an events map falls back to the split key.
  EXPECT_EQ(e::event_state_key(Json::object(), kRule, "G7"), "R1:G7:live:handicap");
}

TEST_F(EventKeys, PredicatesByStatus) {
  const double now = clock_->unix_seconds();
  struct Case {
    const char* name;
    Json entry;  // null: no entry
    bool blocks;
    bool needs;
    // Seconds until a rejection may be retried; nullopt for any status that is not a retryable
    // rejection.
    std::optional<double> wait;
    bool success;
  } cases[] = {
      {"no entry", nullptr, false, false, std::nullopt, false},
      {"empty entry", Json::object(), false, false, std::nullopt, false},
      {"PENDING", {{"status", "PENDING"}}, false, false, std::nullopt, false},
      {"ATTEMPTING", {{"status", "ATTEMPTING"}}, false, true, std::nullopt, false},
      {"PARTIALLY_FILLED", {{"status", "PARTIALLY_FILLED"}}, false, true, std::nullopt, false},
      {"FILLED", {{"status", "FILLED"}}, true, false, std::nullopt, true},
      {"LOCKED_AMBIGUOUS", {{"status", "LOCKED_AMBIGUOUS"}}, true, false, std::nullopt, false},
      {"stopped", {{"status", "STOPPED_MARKET_UNAVAILABLE"}}, true, false, std::nullopt, false},
      {"loser", {{"status", "SUPPRESSED_DUPLICATE"}}, true, false, std::nullopt, false},
      {"older success", {{"status", "ticket_returned"}}, true, false, std::nullopt, true},
      {"older lower-case attempt", {{"status", "attempting"}}, true, false, std::nullopt, false},
      {"status empty", {{"status", ""}, {"gid", "G7"}}, true, false, std::nullopt, false},
      {"status null", {{"status", nullptr}, {"gid", "G7"}}, true, false, std::nullopt, false},
      {"unknown status", {{"status", "SOMETHING_NEW"}}, true, false, std::nullopt, false},
      {"rejected, 3 s to wait", {{"status", "CONFIRMED_REJECTED"}, {"retry_after", now + 3}}, true, false, 3.0,
       false},
      {"rejected, due", {{"status", "CONFIRMED_REJECTED"}, {"retry_after", now - 1}}, false, true, 0.0, false},
      {"migrated rejection", {{"status", "definite_rejected_retryable"}, {"retry_after", 0}}, false, true, 0.0,
       false},
      {"retry_after a word", {{"status", "CONFIRMED_REJECTED"}, {"retry_after", "soon"}}, false, true, 0.0, false},
      {"retry_after as text", {{"status", "CONFIRMED_REJECTED"}, {"retry_after", std::to_string(now + 2)}}, true,
       false, 2.0, false},
      {"retry_after missing", {{"status", "definite_rejected_retryable"}}, false, true, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json state = qiv_rule_runner_v3_3::new_state();
    if (!c.entry.is_null()) state["events"]["K"] = c.entry;
    EXPECT_EQ(e::event_blocks_execution(state, "K"), c.blocks);
    EXPECT_EQ(e::event_needs_execution(state, "K"), c.needs);
    // Only rejection statuses give a wait. A missing or unreadable retry_after counts as due now
    // (0), while numeric text such as now+2 is read as a number, giving about 2 s.
    std::optional<double> wait = e::_event_retry_wait(state, "K");
    ASSERT_EQ(wait.has_value(), c.wait.has_value());
    if (wait) {
      // Compared within a millisecond because to_string keeps only six decimals, so a retry_after
      // given as text can differ slightly from the number.
      EXPECT_NEAR(*wait, *c.wait, 1e-3);
    }
    EXPECT_EQ(e::_event_is_success(state, "K"), c.success);
  }
}

TEST_F(EventKeys, ARejectionBecomesDueAsTheClockMoves) {
  Json state = qiv_rule_runner_v3_3::new_state();
  state["events"]["K"] = {{"status", "CONFIRMED_REJECTED"}, {"retry_after", clock_->unix_seconds() + 5}};
  EXPECT_TRUE(e::event_blocks_execution(state, "K"));
  // Moving the clock by exactly five seconds reaches retry_after, and the entry stops blocking;
  // equality already counts as due.
  clock_->advance(std::chrono::seconds(5));
  EXPECT_FALSE(e::event_blocks_execution(state, "K"));
  EXPECT_TRUE(e::event_needs_execution(state, "K"));
  EXPECT_EQ(e::_event_retry_wait(state, "K"), 0.0);
}

TEST_F(EventKeys, MissingOrOddStateShapesReadAsEmpty) {
  // Missing events, null events and an events array all read as if there were no entry.
  for (const Json& state : {Json::object(), Json{{"events", nullptr}}, Json{{"events", Json::array()}}}) {
    EXPECT_EQ(e::_event_status(state, "K"), "");
    EXPECT_FALSE(e::event_blocks_execution(state, "K"));
    EXPECT_FALSE(e::event_needs_execution(state, "K"));
    EXPECT_EQ(e::event_state_key(state, kRule, "G7"), "R1:G7:live:handicap");
  }
  // An entry that is not a map exists but says nothing: it blocks and is never resumed.
  Json state = {{"events", {{"K", "garbage"}}}};
  EXPECT_TRUE(e::event_blocks_execution(state, "K"));
  EXPECT_FALSE(e::event_needs_execution(state, "K"));
}

}  // namespace
}  // namespace qiv::test
