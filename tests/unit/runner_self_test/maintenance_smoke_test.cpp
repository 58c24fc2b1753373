// The maintenance-recovery self-test's harness: a check that fails ends it with no
// verdict and every substituted slot back at its earlier value.
#include <gtest/gtest.h>

#include "qiv_pc_mobile_runner/login_state/login_state_slots.hpp"
#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_pc_mobile_runner/self_test/hidden_probe_smoke.hpp"
#include "qiv_pc_mobile_runner/self_test/maintenance_smoke.hpp"
#include "qiv_pc_mobile_runner/self_test/no_bet_guards.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "platform/websocket.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "support/scoped_env.hpp"
#include "util/clock.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
namespace bridge = qiv_single_bet_test_v1_5;

class MaintenanceSmokeHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    r::record_order_slots(keep_);
    keep_.patch(r::maintenance_smoke_code().classify, r::maintenance_smoke_code().classify.get());
    keep_.patch(r::maintenance_smoke_code().verify_landing, r::maintenance_smoke_code().verify_landing.get());
    env_.set("QIV_PC_COMPILED_SMOKE_TEST", "1");
    funding_ = r::_release_smoke_no_bet_guards();
  }
  // The slots a run substitutes still hold what they held before it.
  void expect_slots_back(Clock* clock_before, const bridge::SiteSession& session_before) {
    EXPECT_EQ(&default_clock(), clock_before);
    EXPECT_EQ(bridge::site_session(), session_before);
    const auto cdp_fn = bridge::cdp_call_slot().get();
    auto* cdp = cdp_fn.target<bridge::CdpCallFn*>();
    ASSERT_NE(cdp, nullptr);
    EXPECT_EQ(*cdp, &bridge::cdp_call_direct);
    const auto connect_fn = platform::websocket_connect_slot().get();
    auto* connect = connect_fn.target<platform::WebSocketConnectFn*>();
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(*connect, &platform::websocket_connect_direct);
    EXPECT_THROW(qiv_rule_runner_v3_5_auto::order_view_body().get()("G", "H", "RE"), std::runtime_error);
    EXPECT_EQ(funding_.at("FT_order_view"), 1);  // the guards installed before are back
  }
  r::SlotPatches keep_;
  ScopedEnv env_;
  r::FundingCallCounts funding_;
};

TEST_F(MaintenanceSmokeHarness, AFailedScenarioCheckLeavesNoVerdictAndEverySlotBack) {
  Clock* clock_before = &default_clock();
  const auto session_before = bridge::site_session();
  bool classified = false;
  r::maintenance_smoke_code().classify.set([&] {
    classified = true;
    return Json{{"state", "LOGIN_PAGE_READY"}};  // not the maintenance the page shows
  });
  EXPECT_THROW(r::run_compiled_maintenance_recovery_smoke(), r::SmokeCheckFailed);
  EXPECT_TRUE(classified);
  expect_slots_back(clock_before, session_before);
}

TEST_F(MaintenanceSmokeHarness, AFailedHiddenRunPutsItsSubstitutionsBack) {
  Clock* clock_before = &default_clock();
  const auto session_before = bridge::site_session();
  const std::string target_before = r::bound_target_id();
  r::ProbeClock clock;
  r::RawProbeWorld world(clock);
  // A check that opens one browser connection through the client and strays into the
  // betting path.
  auto strays = [&](r::PCLoginPageTracker&, const Json&) -> std::string {
    auto ws = platform::websocket_connect("ws://127.0.0.1:9333/devtools/browser/SMOKE", 0.5, 0.5);
    ws->close();
    default_clock().sleep_for(std::chrono::milliseconds(200));
    try {
      qiv_rule_runner_v3_5_auto::order_view_body().get()("G", "H", "RE");
    } catch (const std::runtime_error&) {
    }
    return "PROBE_RECOVERY_CONFIRMED";
  };
  EXPECT_THROW(r::run_hidden_fixture(world, strays), r::SmokeCheckFailed);
  EXPECT_EQ(world.sockets.size(), 1u);
  EXPECT_TRUE(world.all_sockets_closed());
  EXPECT_DOUBLE_EQ(clock.now, 0.2);  // the run's sleeps were virtual
  EXPECT_EQ(r::bound_target_id(), target_before);
  EXPECT_EQ(funding_.at("FT_order_view"), 0);  // counted by the run's own guards
  expect_slots_back(clock_before, session_before);
}

// The real classifier, session recovery and maintenance episode through every scenario;
// the page binding they reach is the simulated one and is the real one again afterwards.
TEST_F(MaintenanceSmokeHarness, EveryScenarioPassesAndTheBindingSlotsComeBack) {
  Clock* clock_before = &default_clock();
  const auto session_before = bridge::site_session();
  // The runner installs the ledger's reconciliation at start; here none is in flight.
  keep_.patch(qiv_rule_runner_v3_5_auto::reconcile_incomplete_attempts(),
              [](platform::WebSocket&, bridge::PendingEventQueue*, Json&) { return 0; });
  const Json results = r::run_compiled_maintenance_recovery_smoke();
  EXPECT_EQ(results.size(), 23u);
  for (const auto& [name, entry] : results.items()) EXPECT_EQ(entry["passed"], true) << name;
  for (const char* name : {"authenticated", "login"}) {
    EXPECT_EQ(results[name]["navigate"], 1) << name;
    EXPECT_EQ(results[name]["reconcile"], 1) << name;
    EXPECT_EQ(results[name]["health"], 2) << name;
  }
  EXPECT_EQ(results["login"]["login"], 1);
  EXPECT_EQ(results["authenticated"]["login"], 0);
  EXPECT_EQ(results["bootstrap_only"]["navigate"], 0);
  EXPECT_EQ(results["network_unknown"]["probe"], 4);
  // The real tracker key again: the bound target, never the simulated page's.
  EXPECT_NE(r::_pc_login_page_key(nullptr), (r::PCLoginPageKey{"SMOKE", 1}));
  expect_slots_back(clock_before, session_before);
}

// The runner's own landing check, unchanged, through the fourteen cases and the leak
// check.
TEST_F(MaintenanceSmokeHarness, TheRealLandingCheckPassesTheHiddenProbeCases) {
  keep_.patch(r::maintenance_smoke_code().verify_landing, r::maintenance_smoke_code().verify_landing.initial());
  Json results = Json::object();
  r::run_hidden_probe_cases(results, [](r::PCLoginPageTracker& tracker, const Json& before) {
    return r::maintenance_smoke_code().verify_landing.get()(tracker, before);
  });
  EXPECT_EQ(results.size(), 15u);
  EXPECT_EQ(results["hidden_close_failure"]["cleanup_status"], "TARGET_NOT_CLOSED");
  EXPECT_EQ(results["hidden_close_failure"]["target_leaks"], 1);
  EXPECT_EQ(results["hidden_leak_100"]["iterations"], 100);
  EXPECT_EQ(results["hidden_leak_100"]["target_leaks"], 0);
}

TEST(OccurrenceCount, NonOverlapping) {
  EXPECT_EQ(r::count_occurrences("aaaa", "aa"), 2);
  EXPECT_EQ(r::count_occurrences("x action=TEMP_TARGET_CLEANUP y action=TEMP_TARGET_CLEANUP", "action=TEMP_TARGET_CLEANUP"), 2);
  EXPECT_EQ(r::count_occurrences("", "a"), 0);
}

}  // namespace
}  // namespace qiv::test
