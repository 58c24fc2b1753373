// One automatic cycle with a stub executor: hit lines and notices before the first
// claim, one claim per winner right before its executor, the context handed over, and
// every failure passed to the caller.
#include <gtest/gtest.h>

#include <stdexcept>

#include "auto_cycle_fixture.hpp"
#include "qiv_rule_runner_v3_5_auto/auto_cycle.hpp"
#include "support/occurrences.hpp"
#include "util/hook_slot.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;

// The stub executor never touches the page.
struct NoSocket : platform::WebSocket {
  // Throwing makes any page access by the code under test fail the test at once.
  void send_text(const std::string&) override { throw std::logic_error("no page"); }
  std::string receive_text() override { throw std::logic_error("no page"); }
  void set_receive_timeout(double) override {}
  double receive_timeout() const override { return 0; }
  void close() override {}
  bool is_open() const override { return false; }
};

struct Call {
  std::string rule_id, gid;
  Json context;  // null when none was handed over
  // Set by comparing the lock's owner with the rule id at the moment the executor runs.
  bool lock_held;  // the group's lock named this rule when the executor ran
};

class Cycle : public AutoCycleTest {
 protected:
  // Records each call; `fail_at` (1-based) raises instead.
  std::function<e::ExecuteMarketFn> stub(int fail_at = 0) {
    // The stub checks the verified map and builds the group key "gid:live:market". It then records
    // the call with whether the lock names this rule. It throws when the count, including this
    // call, reaches fail_at, and 0 never throws.
    return [this, fail_at](platform::WebSocket&, e::PendingEventQueue*, Json& state, const GameRecord& game,
                           const Json& rule, const Json& verified, const Json* context) {
      EXPECT_EQ(verified, verified_markets());
      const std::string group = game.gid + ":live:" + rule.value("market", "");
      const Json& lock = json::member(json::member(state, "cross_rule_locks"), group);
      const bool held = json::member(lock, "owner_rule_id") == rule.value("id", "");
      calls_.push_back({rule.value("id", ""), game.gid, context ? *context : Json(), held});
      if (static_cast<int>(calls_.size()) == fail_at) throw std::runtime_error("执行失败");
    };
  }
  e::AutoRuleCycleResult run(const Json& rules, std::vector<GameRecord>& live, e::WarnedSet* warned,
                             const std::function<e::ExecuteMarketFn>& executor) {
    // No pending queue and no prematch games are passed.
    return e::run_engine_auto_cycle(socket_, nullptr, state_, rules, live, {}, verified_, warned, executor);
  }

  NoSocket socket_;
  Json verified_ = verified_markets();
  std::vector<Call> calls_;
};

// R1 is an "all" rule and R2 has a match scope on G2. On G1, R1 runs holding its lock. On G2, R2
// wins and R1's G2 event is saved as a scope override. Each of the three hit lines is preceded by
// its minute diagnostic line, giving six lines.
TEST_F(Cycle, WinnersAreClaimedAndExecutedWithTheirContextAfterEveryLine) {
  std::vector<GameRecord> live{live_game("G1"), live_game("G2", "西山城", "南湾队")};
  const Json rules = Json::array({under_rule("R1"), under_rule("R2", {{"match_scope", match_scope_of(live[1])}})});
  e::AutoRuleCycleResult r;
  const std::string out = printed([&] { r = run(rules, live, nullptr, stub()); });
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].rule_id, "R1");
  EXPECT_EQ(calls_[0].gid, "G1");
  EXPECT_TRUE(calls_[0].lock_held);
  // Comparing dumps checks the exact serialised form, key order included.
  EXPECT_EQ(calls_[0].context.dump(), Json({{"enabled", true},
                                            {"group_key", "G1:live:total"},
                                            {"owner_rule_id", "R1"},
                                            {"rule_event_key", "R1:G1:live:total"}})
                                          .dump());
  // G2: R2's match scope wins over R1's "all".
  EXPECT_EQ(calls_[1].rule_id, "R2");
  EXPECT_EQ(r.executed.size(), 2u);
  EXPECT_EQ(r.winners.size(), 2u);
  EXPECT_EQ(reload()["events"]["R1:G2:live:total"]["status"], "SUPPRESSED_SCOPE_OVERRIDE");
  // Three hit lines with their minute lines (R1 on G1 and G2, R2 on G2), in collection order.
  const std::vector<std::string> lines = text::split(out, "\n");
  std::vector<std::string> hits;
  for (const std::string& l : lines)
    if (text::starts_with(l, "[命中]") || text::starts_with(l, "[分钟诊断]")) hits.push_back(l);
  ASSERT_EQ(hits.size(), 6u) << out;
  EXPECT_TRUE(text::starts_with(hits[0], "[分钟诊断] 阶段=初次命中；gid=G1；RETIMESET=2H^70；parse_minute=70")) << out;
  EXPECT_TRUE(text::starts_with(hits[1], "[命中] 规则R1")) << out;
}

// A owns the lock with a partly filled order, but at minute 60 its rule no longer matches. B
// matches and is more specific, yet only A runs. No event is saved for B and no hit line is
// printed.
TEST_F(Cycle, ALockedOwnerResumesAloneWithoutAHitLine) {
  std::vector<GameRecord> live{live_game("G1")};
  live[0].clock = "2H^60";  // A's rule no longer matches; its order is still open
  live[0].minute = 60;
  event("A:G1:live:total", {{"status", "PARTIALLY_FILLED"}});
  state_["cross_rule_locks"]["G1:live:total"] = {{"owner_rule_id", "A"},
                                                 {"rule_event_key", "A:G1:live:total"},
                                                 {"status", "PENDING"},
                                                 {"updated_at", "2026-12-17 10:00:00"}};
  const Json b_rule = under_rule("B", {{"match_scope", match_scope_of(live[0])},
                                       {"conditions", Json::array()}});  // B matches and is more specific
  const std::string out = printed([&] { run(Json::array({under_rule("A"), b_rule}), live, nullptr, stub()); });
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].rule_id, "A");
  EXPECT_FALSE(reload()["events"].contains("B:G1:live:total"));
  EXPECT_FALSE(text::contains(out, "[命中]")) << out;  // A resumes without a match; B was dropped
}

// With an array lock map, nothing runs and nothing is decided, and the map stays an array rather
// than being replaced.
TEST_F(Cycle, NoLockMapNoDecisionNoClaim) {
  std::vector<GameRecord> live{live_game("G1")};
  state_["cross_rule_locks"] = Json::array();
  e::AutoRuleCycleResult r;
  printed([&] { r = run(Json::array({under_rule("R1")}), live, nullptr, stub()); });
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(r.decisions.empty());
  EXPECT_TRUE(state_["cross_rule_locks"].is_array());
}

// The id-less rule wins its group but its claim is refused. The executor is never called, and both
// protection lines are printed.
TEST_F(Cycle, AWinnerWithoutIdIsRefusedItsClaim) {
  std::vector<GameRecord> live{live_game("G1")};
  Json rule = under_rule("X");
  rule.erase("id");
  const std::string out = printed([&] { run(Json::array({rule}), live, nullptr, stub()); });
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(text::contains(out, "[CROSS_RULE_OWNER_LOST] group=G1:live:total；reason=claim_denied\n"
                                  "[规则保护] 规则执行状态已变化，本次未下注\n"))
      << out;
}

// The executor throws on its second call and the exception reaches the caller. G1 and G2 were each
// claimed just before their call, so G3's lock was never taken.
TEST_F(Cycle, AnExecutorFailureEndsTheCycle) {
  std::vector<GameRecord> live{live_game("G1"), live_game("G2", "西山城", "南湾队"), live_game("G3", "青河体育", "白石队")};
  EXPECT_THROW(printed([&] { run(Json::array({under_rule("R1")}), live, nullptr, stub(2)); }), std::runtime_error);
  ASSERT_EQ(calls_.size(), 2u);
  const Json locks = reload()["cross_rule_locks"];
  EXPECT_TRUE(locks.contains("G1:live:total"));
  EXPECT_TRUE(locks.contains("G2:live:total"));
  EXPECT_FALSE(locks.contains("G3:live:total"));  // never claimed
}

// With a warned set, the monitor notice prints once over three cycles while the hit line prints
// every cycle. The set records the (rule, reason) pair. Without a set, the notice prints every
// cycle. The executor never runs for a monitor-only rule.
TEST_F(Cycle, MonitorOnlyNoticesFollowTheCallersSet) {
  verified_["live_total"].erase("O");
  std::vector<GameRecord> live{live_game("G1")};
  const Json rules = Json::array({under_rule("O1", {{"bet_target", "O"}})});
  e::WarnedSet warned;
  std::string out;
  for (int i = 0; i < 3; ++i) out += printed([&] { run(rules, live, &warned, stub()); });
  EXPECT_EQ(count_of(out, "[命中] 规则O1"), 3) << out;
  EXPECT_EQ(count_of(out, "[只监控] 该滚球大小球方向未验证\n"), 1) << out;
  EXPECT_EQ(warned, (e::WarnedSet{{"O1", "该滚球大小球方向未验证"}}));
  out.clear();
  for (int i = 0; i < 2; ++i) out += printed([&] { run(rules, live, nullptr, stub()); });
  EXPECT_EQ(count_of(out, "[只监控] 该滚球大小球方向未验证\n"), 2) << out;
  EXPECT_TRUE(calls_.empty());
}

TEST_F(Cycle, TheEngineExecutorIsTheSlotAtTheCall) {
  std::vector<GameRecord> live{live_game("G1")};
  ScopedHook<e::ExecuteMarketFn> hook(e::execute_market(), stub());
  // A null executor makes the cycle use the execute_market slot, which the scoped hook has set to
  // the stub.
  printed([&] { run(Json::array({under_rule("R1")}), live, nullptr, nullptr); });
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].context["owner_rule_id"], "R1");
}

// At half time the score 1 is copied into the game record and saved under "GID:G1". The rule with
// no conditions still runs once afterwards.
TEST_F(Cycle, HalftimeFactsAreCapturedAndAttachedBeforeTheRulesRun) {
  std::vector<GameRecord> live{live_game("G1")};
  live[0].clock = "MTIME^HT";
  live[0].minute = 45;
  const Json rule = under_rule("R1", {{"conditions", Json::array()}});
  printed([&] { run(Json::array({rule}), live, nullptr, stub()); });
  EXPECT_EQ(live[0].halftime_score_h, 1);
  EXPECT_TRUE(reload()["halftime_scores"].contains("GID:G1"));
  EXPECT_EQ(calls_.size(), 1u);
}

}  // namespace
}  // namespace qiv::test
