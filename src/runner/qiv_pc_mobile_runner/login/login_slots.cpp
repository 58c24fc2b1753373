/*
 * Fills one process-wide LoginSlots with the real control finder, hard-error probe and top-page
 * evidence; login_slots() builds it on first use, and any replacement put into a slot is seen by
 * every later caller.
 */
#include "qiv_pc_mobile_runner/login/login_slots.hpp"

#include "qiv_pc_mobile_runner/login/login_controls.hpp"
#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"

namespace qiv_pc_mobile_runner {

LoginSlots::LoginSlots()
    : pc_deep_login_controls(_pc_deep_login_controls),
      pc_hard_login_error_details(::qiv_pc_mobile_runner::pc_hard_login_error_details),
      pc_top_page_evidence(_pc_top_page_evidence) {}

LoginSlots& login_slots() {
  static LoginSlots slots;
  return slots;
}

}  // namespace qiv_pc_mobile_runner
