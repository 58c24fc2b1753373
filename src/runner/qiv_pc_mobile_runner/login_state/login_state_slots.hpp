#pragma once
// The page reads the login classifier and the data proof make, each replaceable so that
// decision tables can feed the classifier chosen snapshots and probe results, and the
// proof chosen target contexts and market reads. Each starts with the real one.
#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "util/hook_slot.hpp"

namespace qiv_pc_mobile_runner {

using PageReadFn = qiv::Json(qiv::platform::WebSocket& ws, PendingEventQueue* pending);
using PageCheckReadFn = bool(qiv::platform::WebSocket& ws, PendingEventQueue* pending);
using TargetContextFn = qiv::Json(qiv::platform::WebSocket& ws);

struct LoginStateSlots {
  LoginStateSlots();
  // PCTopPageEvidence; starts with _pc_top_page_evidence.
  qiv::HookSlot<PageReadFn> top_page_evidence;
  // PCDeepLoginControls; starts with _pc_deep_login_controls.
  qiv::HookSlot<PageReadFn> deep_login_controls;
  // Two authenticated market reads; starts with the engine's _session_health_check.
  qiv::HookSlot<PageCheckReadFn> session_health_check;
  // PCBoundTargetContext or null; starts with _pc_verified_bound_target_context.
  qiv::HookSlot<TargetContextFn> verified_bound_target_context;
};

LoginStateSlots& login_state_slots();
void reset_login_state_slots();

}  // namespace qiv_pc_mobile_runner
