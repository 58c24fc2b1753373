// The shipped runner's start-up wiring (runner_start_up, the one function main runs
// before the loop): afterwards every slot the runner reaches holds its production
// operation. Slots set from a plain function are checked by identity (a stand-in that
// does nothing, or one that throws, is not that function); the rest must still hold
// their initial value, which is the production operation by construction.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qiv_pc_mobile_runner/engine_hooks.hpp"
#include "qiv_pc_mobile_runner/login/login_slots.hpp"
#include "qiv_pc_mobile_runner/login/login_submission.hpp"
#include "qiv_pc_mobile_runner/login/quick_login_popup.hpp"
#include "qiv_pc_mobile_runner/login_state/login_state_slots.hpp"
#include "qiv_pc_mobile_runner/login_state/page_check.hpp"
#include "qiv_pc_mobile_runner/maintenance/maintenance_slots.hpp"
#include "qiv_pc_mobile_runner/recovery/browser_recovery_flag.hpp"
#include "qiv_pc_mobile_runner/recovery/data_channel.hpp"
#include "qiv_pc_mobile_runner/recovery/recovery_slots.hpp"
#include "qiv_pc_mobile_runner/runner_main.hpp"
#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "qiv_pc_mobile_runner/self_test/release_smoke.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_5_auto/attempt_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/executor.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_matching.hpp"
#include "qiv_rule_runner_v3_5_auto/unstarted_scope.hpp"
#include "support/packaged_layout.hpp"
#include "support/slot_identity.hpp"
#include "util/console_io.hpp"
#include "util/user_interrupt.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
namespace e = qiv_rule_runner_v3_5_auto;
namespace b = qiv_rule_runner_v3_3;

// Builds a table of Rows, each a slot name with a deferred check, and evaluates every check only
// after runner_start_up has run. holds compares a slot with one given function through slot_holds.
// on_initial requires the slot's binding to be the very object made at construction, and replaced
// requires the opposite, for slots the runner rebinds to its own forwarding operations. Rows
// capture slots by reference and read each binding when checked, not when the table is built.
struct Row {
  std::string slot;
  std::function<bool()> production;
};

template <class F, class G>
Row holds(std::string name, const HookSlot<F>& slot, G* fn) {
  return {std::move(name), [&slot, fn] { return slot_holds(slot, fn); }};
}
template <class F>
Row on_initial(std::string name, const HookSlot<F>& slot) {
  // Pointer identity: true only when the binding is the initial object itself, so any rebinding
  // fails, even one to the same function.
  return {std::move(name), [&slot] { return slot.binding().get() == &slot.initial(); }};
}
template <class F>
Row replaced(std::string name, const HookSlot<F>& slot) {
  // True for any rebinding, whatever it holds; it shows the runner replaced the slot, not what it
  // put there.
  return {std::move(name), [&slot] { return slot.binding().get() != &slot.initial(); }};
}

std::vector<Row> runner_rows() {
  // The Rows returned below keep references into these slot groups.
  auto& rs = r::runner_slots();
  auto& rec = r::recovery_slots();
  auto& login = r::login_slots();
  auto& state = r::login_state_slots();
  auto& m = r::maintenance_slots();
  auto& t = r::target_binding_slots();
  return {
      holds("capture_unstarted_scope_snapshots", rs.capture_unstarted_scope_snapshots,
            &e::capture_unstarted_scope_snapshots),
      holds("run_compiled_release_smoke", rs.run_compiled_release_smoke, &r::run_compiled_release_smoke),
      holds("pc_normal_page_check", rs.pc_normal_page_check, &r::pc_normal_page_check),
      holds("pc_consume_browser_recovery_request", rs.pc_consume_browser_recovery_request,
            &r::pc_consume_browser_recovery_request),
      holds("handle_pc_data_channel_failure", rs.handle_pc_data_channel_failure, &r::handle_pc_data_channel_failure),
      holds("pc_try_submit_login", rs.pc_try_submit_login, &r::pc_try_submit_login),
      holds("pc_popup_visible", rs.pc_popup_visible, &r::pc_popup_visible),
      holds("pc_popup_no", rs.pc_popup_no, &r::pc_popup_no),
      holds("pc_click_nav", rs.pc_click_nav, &r::pc_click_nav),
      on_initial("make_cloud_check", rs.make_cloud_check),
      on_initial("load_verified", rs.load_verified),
      on_initial("migrate_old_explicit_reject_locks", rs.migrate_old_explicit_reject_locks),
      on_initial("recover_pc_auto_session", rs.recover_pc_auto_session),
      on_initial("fetch_live_games_with_raw", rs.fetch_live_games_with_raw),
      on_initial("diagnose_live_rule", rs.diagnose_live_rule),
      on_initial("run_engine_auto_cycle", rs.run_engine_auto_cycle),
      on_initial("recovery.recover_pc_session", rec.recover_pc_session),
      on_initial("recovery.pc_wait_for_manual_login_after_hard_error", rec.pc_wait_for_manual_login_after_hard_error),
      on_initial("recovery.pc_wait_for_website_maintenance", rec.pc_wait_for_website_maintenance),
      on_initial("recovery.connect_page", rec.connect_page),
      on_initial("recovery.recover_missing_page_target", rec.recover_missing_page_target),
      on_initial("recovery.pc_login_state_details", rec.pc_login_state_details),
      on_initial("recovery.pc_authenticated_data_login_proof", rec.pc_authenticated_data_login_proof),
      on_initial("recovery.reconcile_incomplete_attempts", rec.reconcile_incomplete_attempts),
      on_initial("recovery.verify_target_recovery_before_gate_open", rec.verify_target_recovery_before_gate_open),
      on_initial("recovery.pc_controlled_reload_after_unknown", rec.pc_controlled_reload_after_unknown),
      on_initial("login.pc_deep_login_controls", login.pc_deep_login_controls),
      on_initial("login.pc_hard_login_error_details", login.pc_hard_login_error_details),
      on_initial("login.pc_top_page_evidence", login.pc_top_page_evidence),
      on_initial("login_state.top_page_evidence", state.top_page_evidence),
      on_initial("login_state.deep_login_controls", state.deep_login_controls),
      on_initial("login_state.session_health_check", state.session_health_check),
      on_initial("login_state.verified_bound_target_context", state.verified_bound_target_context),
      on_initial("maintenance.connect_page", m.connect_page),
      on_initial("maintenance.login_state_details", m.login_state_details),
      on_initial("maintenance.wait_for_maintenance_poll", m.wait_for_maintenance_poll),
      on_initial("maintenance.run_maintenance_probe", m.run_maintenance_probe),
      on_initial("maintenance.fresh_reload_once", m.fresh_reload_once),
      on_initial("maintenance.probe_site_recovery", m.probe_site_recovery),
      on_initial("maintenance.verify_bootstrap_landing", m.verify_bootstrap_landing),
      on_initial("target.invalidate_bound_page_target", t.invalidate_bound_page_target),
      on_initial("target.target_gate_pending_for", t.target_gate_pending_for),
      // The engine: its own executor and settling, its order protocol and page reads;
      // the login and pop-up answers are the runner's (forwarding to the slots above).
      holds("engine.execute_market", e::execute_market(), &e::execute_market_synced),
      holds("engine.reconcile_incomplete_attempts", e::reconcile_incomplete_attempts(),
            &e::reconcile_incomplete_attempts_direct),
      on_initial("engine._page_url", e::_page_url()),
      on_initial("engine._page_is_qiv", e::_page_is_qiv()),
      on_initial("engine.quote", e::quote()),
      on_initial("engine.order_view_body", e::order_view_body()),
      on_initial("engine.bet_body", e::bet_body()),
      on_initial("engine.submit_once", e::submit_once()),
      on_initial("engine.new_wager_match", e::new_wager_match()),
      replaced("engine._try_submit_login", e::_try_submit_login()),
      replaced("engine._exact_qiv_no_popup_visible", e::_exact_qiv_no_popup_visible()),
      replaced("engine._handle_login_popup", e::_handle_login_popup()),
      replaced("engine._click_nav_exact", e::_click_nav_exact()),
      // The base module's tests are the engine's, its reads the runner's guarded ones.
      holds("base.scope_matches", b::scope_matches_slot(), &e::scope_matches_v35),
      {"base.rule_match", [] { return e::_is_engine_rule_match(b::rule_match_slot().binding()); }},
      holds("base.fetch_live_games", b::fetch_live_games_slot(), &r::pc_guarded_fetch_live_games),
      holds("base.fetch_prematch_games", b::fetch_prematch_games_slot(), &r::pc_guarded_fetch_prematch_games),
      holds("base.today_wagers", b::today_wagers_slot(), &r::pc_guarded_today_wagers),
      // Ctrl+C ends the runner's blocking reads.
      holds("interrupt_check", interrupt_check_slot(), &throw_if_user_interrupted),
  };
}

TEST(RunnerStartUp, EverySlotTheRunnerReachesHoldsItsProductionOperation) {
  // The layout object stays in scope for the whole test, around both start-up and the checks.
  PackagedLayout layout;
  // Run once, before any row is checked, as main runs it before the loop.
  r::runner_start_up();
  // A failing row prints its slot name, so each wrong slot is reported separately.
  for (const Row& row : runner_rows()) EXPECT_TRUE(row.production()) << row.slot;
  // The saved engine operations behind the runner's replacements are there.
  EXPECT_TRUE(r::_mobile_try_submit_login());
  EXPECT_TRUE(r::_pc_engine_fetch_live_games());
  EXPECT_TRUE(r::_pc_engine_fetch_prematch_games());
  EXPECT_TRUE(r::_pc_engine_today_wagers());
}

}  // namespace
}  // namespace qiv::test
