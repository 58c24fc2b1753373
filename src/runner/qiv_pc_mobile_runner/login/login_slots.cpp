#include "qiv_pc_mobile_runner/login/login_slots.hpp"

#include "qiv_pc_mobile_runner/login/login_controls.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"

namespace qiv_pc_mobile_runner {

namespace {

std::function<PageEvidenceFn> not_installed(const char* operation) {
  return [operation](qiv::platform::WebSocket&, PendingEventQueue*) -> qiv::Json {
    throw qiv_rule_runner_v3_5_auto::EngineHookMissing(std::string(operation) + " 未安装（页面证据尚未提供）。");
  };
}

}  // namespace

LoginSlots::LoginSlots()
    : pc_deep_login_controls(_pc_deep_login_controls),
      pc_hard_login_error_details(not_installed("pc_hard_login_error_details")),
      pc_top_page_evidence(not_installed("_pc_top_page_evidence")) {}

LoginSlots& login_slots() {
  static LoginSlots slots;
  return slots;
}

}  // namespace qiv_pc_mobile_runner
