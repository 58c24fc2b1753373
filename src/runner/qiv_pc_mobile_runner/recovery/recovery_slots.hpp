#pragma once
// The parts that the recovery orchestrator and the data-channel recovery lean on, each
// replaceable so that decision tables can run on fakes. Each starts with the real one:
// the session recovery and the manual-login wait, the maintenance episode, the page
// binding and target recovery, the login classifier and its data proof, the ledger's
// reconciliation, the execution gate and the controlled reload.
#include <memory>
#include <string>

#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "util/hook_slot.hpp"

namespace qiv_pc_mobile_runner {

using SessionRecoveryFn = PageSession(std::shared_ptr<PageSocket> old_ws, const std::string& reason);
using ManualLoginWaitFn = PageSession(const std::string& reason);
using MaintenanceEpisodeFn = void(const Json& details);
using ConnectPageFn = PageSession();
using TargetRecoveryFn = Json();
using LoginDetailsFn = Json(WebSocket& ws, PendingEventQueue* pending);
using DataLoginProofFn = Json(WebSocket& ws, PendingEventQueue* pending, const Json& details);
using ReconcileAttemptsFn = int(WebSocket& ws, PendingEventQueue* pending, Json& state);
using GateVerificationFn = bool(WebSocket& ws, PendingEventQueue* pending, Json& state);
using ControlledReloadFn = Json();

struct RecoverySlots {
  RecoverySlots();
  qiv::HookSlot<SessionRecoveryFn> recover_pc_session;
  qiv::HookSlot<ManualLoginWaitFn> pc_wait_for_manual_login_after_hard_error;
  qiv::HookSlot<MaintenanceEpisodeFn> pc_wait_for_website_maintenance;
  qiv::HookSlot<ConnectPageFn> connect_page;
  qiv::HookSlot<TargetRecoveryFn> recover_missing_page_target;
  qiv::HookSlot<LoginDetailsFn> pc_login_state_details;             // with its defaults
  qiv::HookSlot<DataLoginProofFn> pc_authenticated_data_login_proof;  // the record or null
  // The engine's reconcile_incomplete_attempts slot as it is at the call.
  qiv::HookSlot<ReconcileAttemptsFn> reconcile_incomplete_attempts;
  qiv::HookSlot<GateVerificationFn> verify_target_recovery_before_gate_open;
  qiv::HookSlot<ControlledReloadFn> pc_controlled_reload_after_unknown;
};

RecoverySlots& recovery_slots();
void reset_recovery_slots();

}  // namespace qiv_pc_mobile_runner
