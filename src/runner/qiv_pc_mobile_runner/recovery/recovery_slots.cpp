/*
 * Builds the process-wide slot table, with each slot starting at the real function, and lets tests
 * put the slots back. Where the real function takes more parameters than the slot's signature, a
 * lambda wraps it so the function's defaults apply. reset_recovery_slots calls reset on each of
 * the ten slots.
 */
#include "qiv_pc_mobile_runner/recovery/recovery_slots.hpp"

#include "qiv_pc_mobile_runner/login_state/data_login_proof.hpp"
#include "qiv_pc_mobile_runner/login_state/login_state_classifier.hpp"
#include "qiv_pc_mobile_runner/maintenance/episode.hpp"
#include "qiv_pc_mobile_runner/page_connection.hpp"
#include "qiv_pc_mobile_runner/recovery/controlled_reload.hpp"
#include "qiv_pc_mobile_runner/recovery/execution_gate.hpp"
#include "qiv_pc_mobile_runner/recovery/session_recovery.hpp"
#include "qiv_pc_mobile_runner/target_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"

namespace qiv_pc_mobile_runner {

RecoverySlots::RecoverySlots()
    : recover_pc_session([](std::shared_ptr<PageSocket> old_ws, const std::string& reason) {
        return qiv_pc_mobile_runner::recover_pc_session(std::move(old_ws), reason);
      }),
      pc_wait_for_manual_login_after_hard_error([](const std::string& reason) {
        return qiv_pc_mobile_runner::pc_wait_for_manual_login_after_hard_error(reason);
      }),
      pc_wait_for_website_maintenance(qiv_pc_mobile_runner::pc_wait_for_website_maintenance),
      connect_page(qiv_pc_mobile_runner::connect_page),
      recover_missing_page_target(qiv_pc_mobile_runner::recover_missing_page_target),
      pc_login_state_details([](WebSocket& ws, PendingEventQueue* pending) {
        return qiv_pc_mobile_runner::pc_login_state_details(ws, pending);
      }),
      pc_authenticated_data_login_proof(qiv_pc_mobile_runner::pc_authenticated_data_login_proof),
      reconcile_incomplete_attempts([](WebSocket& ws, PendingEventQueue* pending, Json& state) {
        // The engine slot is read on each call rather than captured at construction, so a
        // replacement installed there later still takes effect.
        return qiv_rule_runner_v3_5_auto::reconcile_incomplete_attempts().get()(ws, pending, state);
      }),
      verify_target_recovery_before_gate_open(qiv_pc_mobile_runner::_verify_target_recovery_before_gate_open),
      pc_controlled_reload_after_unknown(qiv_pc_mobile_runner::_pc_controlled_reload_after_unknown) {}

// Function-local static: built on first use, one instance shared by every caller.
RecoverySlots& recovery_slots() {
  static RecoverySlots slots;
  return slots;
}

void reset_recovery_slots() {
  auto& s = recovery_slots();
  s.recover_pc_session.reset();
  s.pc_wait_for_manual_login_after_hard_error.reset();
  s.pc_wait_for_website_maintenance.reset();
  s.connect_page.reset();
  s.recover_missing_page_target.reset();
  s.pc_login_state_details.reset();
  s.pc_authenticated_data_login_proof.reset();
  s.reconcile_incomplete_attempts.reset();
  s.verify_target_recovery_before_gate_open.reset();
  s.pc_controlled_reload_after_unknown.reset();
}

}  // namespace qiv_pc_mobile_runner
