/*
 * Builds the single RunnerSlots instance whose slots start as the production operations, and can
 * put every slot back to that default. The runner and the engine call through these slots, so a
 * test can install a fake and later restore the production behaviour with reset_runner_slots.
 */
#include "qiv_pc_mobile_runner/runner_slots.hpp"

#include "qiv_pc_mobile_runner/login/login_submission.hpp"
#include "qiv_pc_mobile_runner/login/quick_login_popup.hpp"
#include "qiv_pc_mobile_runner/login_state/page_check.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/recovery/browser_recovery_flag.hpp"
#include "qiv_pc_mobile_runner/recovery/data_channel.hpp"
#include "qiv_pc_mobile_runner/recovery/orchestrator.hpp"
#include "qiv_pc_mobile_runner/self_test/release_smoke.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_rule_runner_v3_5_auto/legacy_lock_migration.hpp"
#include "qiv_rule_runner_v3_5_auto/live_rule_status.hpp"
#include "qiv_rule_runner_v3_5_auto/unstarted_scope.hpp"
#include "qiv_rule_runner_v3_5_auto/verified_markets.hpp"

namespace qiv_pc_mobile_runner {

namespace {

// The manager sits in a shared_ptr captured by value. Every copy of the returned check therefore
// shares one AuthManager, which lives as long as any copy does.
CloudCheck default_cloud_check() {
  auto manager = std::make_shared<qiv_api_auth::AuthManager>();
  return [manager] { return manager->require_saved(); };
}

}  // namespace

// The lambdas adapt engine and recovery functions to the slot signatures. The auto-cycle slot
// keeps only the cycle's summary().
RunnerSlots::RunnerSlots()
    : run_compiled_release_smoke(qiv_pc_mobile_runner::run_compiled_release_smoke),
      make_cloud_check(default_cloud_check),
      load_verified([] { return qiv_rule_runner_v3_5_auto::load_verified(); }),
      migrate_old_explicit_reject_locks(
          [](Json& state) { qiv_rule_runner_v3_5_auto::migrate_old_explicit_reject_locks(state); }),
      recover_pc_auto_session([](std::shared_ptr<PageSocket> old_ws, Json& state, const std::string& reason) {
        return qiv_pc_mobile_runner::recover_pc_auto_session(std::move(old_ws), state, reason);
      }),
      pc_normal_page_check(qiv_pc_mobile_runner::pc_normal_page_check),
      pc_consume_browser_recovery_request(qiv_pc_mobile_runner::pc_consume_browser_recovery_request),
      fetch_live_games_with_raw([](WebSocket& ws, PendingEventQueue* pending) {
        return qiv_rule_runner_v3_5_auto::fetch_live_games_with_raw(ws, pending);
      }),
      handle_pc_data_channel_failure(qiv_pc_mobile_runner::handle_pc_data_channel_failure),
      capture_unstarted_scope_snapshots(qiv_rule_runner_v3_5_auto::capture_unstarted_scope_snapshots),
      diagnose_live_rule([](const Json& rule, const std::vector<GameRecord>& live_games, const std::string& raw,
                            Json& state) { qiv_rule_runner_v3_5_auto::diagnose_live_rule(rule, live_games, raw, state); }),
      run_engine_auto_cycle([](WebSocket& ws, PendingEventQueue* pending, Json& state, const Json& rules,
                               std::vector<GameRecord>& live_games, const std::vector<GameRecord>& prematch_games,
                               const Json& verified, WarnedSet* warned) {
        return qiv_rule_runner_v3_5_auto::run_engine_auto_cycle(ws, pending, state, rules, live_games, prematch_games,
                                                                verified, warned)
            .summary();
      }),
      pc_try_submit_login(qiv_pc_mobile_runner::pc_try_submit_login),
      pc_popup_visible(qiv_pc_mobile_runner::pc_popup_visible),
      pc_popup_no(qiv_pc_mobile_runner::pc_popup_no),
      pc_click_nav(qiv_pc_mobile_runner::pc_click_nav) {}

RunnerSlots& runner_slots() {
  // Built on first use and shared by every caller for the rest of the process.
  static RunnerSlots slots;
  return slots;
}

// Lists all sixteen slots of RunnerSlots. A slot added to the struct must also be reset here, or a
// fake installed by one test stays in place for the tests that follow.
void reset_runner_slots() {
  auto& s = runner_slots();
  s.run_compiled_release_smoke.reset();
  s.make_cloud_check.reset();
  s.load_verified.reset();
  s.migrate_old_explicit_reject_locks.reset();
  s.recover_pc_auto_session.reset();
  s.pc_normal_page_check.reset();
  s.pc_consume_browser_recovery_request.reset();
  s.fetch_live_games_with_raw.reset();
  s.handle_pc_data_channel_failure.reset();
  s.capture_unstarted_scope_snapshots.reset();
  s.diagnose_live_rule.reset();
  s.run_engine_auto_cycle.reset();
  s.pc_try_submit_login.reset();
  s.pc_popup_visible.reset();
  s.pc_popup_no.reset();
  s.pc_click_nav.reset();
}

}  // namespace qiv_pc_mobile_runner
