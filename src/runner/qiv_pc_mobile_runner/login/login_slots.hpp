#pragma once
// The replaceable parts the login submission reaches: the login-control finder, the
// hard-login-error probe and the top page's structure (page_state/). Each starts with
// the real one; a self-test or a test puts its own in.
#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "util/hook_slot.hpp"

namespace qiv_pc_mobile_runner {

using PageEvidenceFn = qiv::Json(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

struct LoginSlots {
  LoginSlots();
  // PCDeepLoginControls; starts with _pc_deep_login_controls.
  qiv::HookSlot<PageEvidenceFn> pc_deep_login_controls;
  // PCHardLoginErrorDetails {hard, category}; starts with pc_hard_login_error_details.
  qiv::HookSlot<PageEvidenceFn> pc_hard_login_error_details;
  // PCTopPageEvidence, of which login {user, password} is read; starts with
  // _pc_top_page_evidence.
  qiv::HookSlot<PageEvidenceFn> pc_top_page_evidence;
};

LoginSlots& login_slots();

}  // namespace qiv_pc_mobile_runner
