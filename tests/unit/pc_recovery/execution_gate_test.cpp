// The execution gate of a recovered page target: closed while a bet is still being
// submitted, opened after two read-only reads of real game lists on one generation.
#include <stdexcept>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/recovery/execution_gate.hpp"
#include "qiv_rule_runner_v3_5_auto/browser_recovery.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch_errors.hpp"
#include "recovery_fixture.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

// Counts page checks and live reads. fail_read_ and logged_out_read_ name the 1-based read that
// throws HTTP 500 or returns the logged-out reply. Because reads_ is incremented before the
// comparison, 0 matches no read.
class ExecutionGate : public RecoveryTest {
 protected:
  void SetUp() override {
    RecoveryTest::SetUp();
    auto& slots = r::runner_slots();
    slots.pc_normal_page_check.set([this](WebSocket&, r::PendingEventQueue*) {
      ++checks_;
      return Json{{"state", "LOGGED_IN"}};
    });
    slots.fetch_live_games_with_raw.set([this](WebSocket&, r::PendingEventQueue*) {
      ++reads_;
      if (reads_ == fail_read_) throw qiv_single_bet_test_v1_5::PageFetchHTTPError("HTTP 500");
      qiv_rule_runner_v3_5_auto::LiveListWithRaw live;
      live.raw = reads_ == logged_out_read_ ? logged_out_reply() : game_list();
      return live;
    });
  }

  // A socket bound to the target whose gate a target recovery left pending.
  std::shared_ptr<r::PageSocket> pending_target() {
    // Leaves T2's gate pending and binds the new socket's generation to T2.
    r::_set_target_gate_pending("T2");
    auto ws = fake_page();
    r::_bind_page_target_generation(*ws, "T2");
    return ws;
  }

  // Builds {"events": {key: {"status": status}}} from the given pairs.
  static Json events(const std::vector<std::pair<std::string, std::string>>& statuses) {
    Json ev = Json::object();
    for (const auto& [key, status] : statuses) ev[key] = Json{{"status", status}};
    return Json{{"events", ev}};
  }

  int checks_ = 0, reads_ = 0, fail_read_ = 0, logged_out_read_ = 0;
};

// With no pending gate the call returns false without reading the state, even though it is not an
// object. No page check, no live read and no line happen.
TEST_F(ExecutionGate, NothingPendingReadsNothing) {
  auto ws = fake_page();
  r::_bind_page_target_generation(*ws, "T1");
  Json state = Json("not even a document");
  EXPECT_FALSE(r::_verify_target_recovery_before_gate_open(*ws, nullptr, state));
  EXPECT_EQ(checks_ + reads_, 0);
  EXPECT_TRUE(lines().empty());
}

// A socket of generation T1 while T2 is pending is refused with PCPageTargetGenerationChanged. It
// is closed before any read.
TEST_F(ExecutionGate, OlderGenerationIsRefusedAndClosed) {
  auto old = fake_page();
  r::_bind_page_target_generation(*old, "T1");
  pending_target();
  Json state = events({});
  EXPECT_THROW(r::_verify_target_recovery_before_gate_open(*old, nullptr, state), r::PCPageTargetGenerationChanged);
  EXPECT_FALSE(old->is_open());
  EXPECT_EQ(reads_, 0);
}

// Only the ATTEMPTING key is named, so LOCKED_AMBIGUOUS does not hold the gate. The gate stays
// pending and nothing is read.
TEST_F(ExecutionGate, OnlyBetsInFlightKeepItClosed) {
  auto ws = pending_target();
  Json in_flight = events({{"g1|rule|RE|H", "LOCKED_AMBIGUOUS"}, {"g2|rule|RE|H", "ATTEMPTING"}});
  try {
    r::_verify_target_recovery_before_gate_open(*ws, nullptr, in_flight);
    FAIL() << "the gate opened";
  } catch (const r::PCPageTargetGateClosed& e) {
    EXPECT_STREQ(e.what(), "reconcile后仍有必须保持的下注状态，执行门继续关闭：g2|rule|RE|H");
  }
  EXPECT_EQ(reads_, 0);
  EXPECT_TRUE(r::_target_gate_pending_for(ws.get()));

  // Guarded events that are never retried automatically do not hold the gate.
  Json guarded = events({{"g1|rule|RE|H", "LOCKED_AMBIGUOUS"}, {"g3|rule|ROU|C", "PARTIALLY_FILLED"},
                         {"g4|rule|RE|C", "FILLED"}});
  // With no ATTEMPTING event the gate opens after 2 page checks and 2 reads. The call returns
  // true, clears the pending mark, and prints exactly three lines.
  EXPECT_TRUE(r::_verify_target_recovery_before_gate_open(*ws, nullptr, guarded));
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[Target恢复] 只读盘口健康检查成功 1/2。", "[Target恢复] 只读盘口健康检查成功 2/2。",
                         "[Target恢复] TARGET_HEALTHY → LOGIN_VERIFIED → RECONCILE_INCOMPLETE_ATTEMPTS → "
                         "TWO_MARKET_HEALTH_CHECKS → EXECUTION_GATE=OPEN。"}));
  EXPECT_FALSE(r::_target_gate_pending_for(ws.get()));
  EXPECT_EQ(checks_, 2);
  EXPECT_EQ(reads_, 2);
}

// Ten ATTEMPTING keys e0..e9 produce a message naming only e0 to e7, comma-separated in order.
TEST_F(ExecutionGate, MessageNamesTheFirstEightKeysInOrder) {
  auto ws = pending_target();
  std::vector<std::pair<std::string, std::string>> ten;
  for (int i = 0; i < 10; ++i) ten.emplace_back("e" + std::to_string(i), "ATTEMPTING");
  Json state = events(ten);
  try {
    r::_verify_target_recovery_before_gate_open(*ws, nullptr, state);
    FAIL();
  } catch (const r::PCPageTargetGateClosed& e) {
    EXPECT_STREQ(e.what(), "reconcile后仍有必须保持的下注状态，执行门继续关闭：e0,e1,e2,e3,e4,e5,e6,e7");
  }
}

// The first case fails at read 2, after one success line. The second fails at read 1 with an
// invalid reply and prints no line. Either way the message names the cause type, keeps the cause,
// and leaves the gate pending.
TEST_F(ExecutionGate, AFailedHealthReadKeepsItPending) {
  struct Case {
    int fail_read, logged_out_read;
    std::string kind;
    int successes;
  };
  for (const Case& c : {Case{2, 0, "PageFetchHTTPError", 1}, Case{0, 1, "GameListReplyInvalid", 0}}) {
    reads_ = 0;
    fail_read_ = c.fail_read;
    logged_out_read_ = c.logged_out_read;
    auto ws = pending_target();
    Json state = events({});
    const auto before = lines().size();
    try {
      r::_verify_target_recovery_before_gate_open(*ws, nullptr, state);
      FAIL() << c.kind;
    } catch (const r::PCPageTargetGateClosed& e) {
      EXPECT_EQ(std::string(e.what()), "新Page target的盘口健康检查未全部通过：" + c.kind + "。");
      EXPECT_TRUE(e.cause());
    }
    EXPECT_EQ(lines().size() - before, static_cast<std::size_t>(c.successes)) << c.kind;
    EXPECT_TRUE(r::_target_gate_pending_for(ws.get())) << c.kind;
  }
}

// BrowserRecoveryNeeded from the page check becomes PCPageTargetGateClosed, while
// PCPageTargetStale passes out unchanged. The gate stays pending in both cases.
TEST_F(ExecutionGate, PageCheckRefusalClosesButTargetFailurePassesOut) {
  auto ws = pending_target();
  Json state = events({});
  r::runner_slots().pc_normal_page_check.set([](WebSocket&, r::PendingEventQueue*) -> Json {
    throw qiv_rule_runner_v3_5_auto::BrowserRecoveryNeeded("PC 网页登录状态=LOGGED_OUT");
  });
  EXPECT_THROW(r::_verify_target_recovery_before_gate_open(*ws, nullptr, state), r::PCPageTargetGateClosed);
  r::runner_slots().pc_normal_page_check.set(
      [](WebSocket&, r::PendingEventQueue*) -> Json { throw r::PCPageTargetStale("stale"); });
  EXPECT_THROW(r::_verify_target_recovery_before_gate_open(*ws, nullptr, state), r::PCPageTargetStale);
  EXPECT_TRUE(r::_target_gate_pending_for(ws.get()));
}

}  // namespace
}  // namespace qiv::test
