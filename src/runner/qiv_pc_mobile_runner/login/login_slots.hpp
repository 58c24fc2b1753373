#pragma once
// The replaceable parts the login submission reaches: the login-control finder (a
// self-test puts its own in), and the page evidence that another part of the runner
// provides, the hard-login-error probe and the top page's structure. Until that part
// is installed, its slots fail naming it.
#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "util/hook_slot.hpp"

namespace qiv_pc_mobile_runner {

using PageEvidenceFn = qiv::Json(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

struct LoginSlots {
  LoginSlots();
  // PCDeepLoginControls; starts with _pc_deep_login_controls.
  qiv::HookSlot<PageEvidenceFn> pc_deep_login_controls;
  // PCHardLoginErrorDetails {hard, category}; fails until installed.
  qiv::HookSlot<PageEvidenceFn> pc_hard_login_error_details;
  // PCTopPageEvidence, of which login {user, password} is read; fails until installed.
  qiv::HookSlot<PageEvidenceFn> pc_top_page_evidence;
};

LoginSlots& login_slots();

}  // namespace qiv_pc_mobile_runner
