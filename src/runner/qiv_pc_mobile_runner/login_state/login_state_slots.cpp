/*
 * Keeps one process-wide set of the four replaceable page reads. login_state_slots() builds it on
 * first use, with each slot holding its real function, and reset_login_state_slots() calls reset
 * on all four slots together.
 */
#include "qiv_pc_mobile_runner/login_state/login_state_slots.hpp"

#include "qiv_pc_mobile_runner/login/login_controls.hpp"
#include "qiv_pc_mobile_runner/login_state/data_login_proof.hpp"
#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"
#include "qiv_rule_runner_v3_5_auto/page_session.hpp"

namespace qiv_pc_mobile_runner {

LoginStateSlots::LoginStateSlots()
    : top_page_evidence(_pc_top_page_evidence),
      deep_login_controls(_pc_deep_login_controls),
      session_health_check(qiv_rule_runner_v3_5_auto::_session_health_check),
      verified_bound_target_context(_pc_verified_bound_target_context) {}

LoginStateSlots& login_state_slots() {
  // A function-local static, built once on the first call, so every caller gets the same slots.
  static LoginStateSlots slots;
  return slots;
}

void reset_login_state_slots() {
  auto& s = login_state_slots();
  s.top_page_evidence.reset();
  s.deep_login_controls.reset();
  s.session_health_check.reset();
  s.verified_bound_target_context.reset();
}

}  // namespace qiv_pc_mobile_runner
