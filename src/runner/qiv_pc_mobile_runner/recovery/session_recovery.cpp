#include "qiv_pc_mobile_runner/recovery/session_recovery.hpp"

#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"

namespace qiv_pc_mobile_runner {

namespace {
[[noreturn]] void not_yet(const std::string& operation) {
  throw qiv_rule_runner_v3_5_auto::EngineHookMissing(operation + " 尚未提供。");
}
}  // namespace

PageSession recover_pc_session(std::shared_ptr<PageSocket>, const std::string&) { not_yet("recover_pc_session"); }

bool pc_session_health_check(WebSocket&, PendingEventQueue*) { not_yet("pc_session_health_check"); }

PageSession pc_wait_for_manual_login_after_hard_error(const std::string&, double) {
  not_yet("pc_wait_for_manual_login_after_hard_error");
}

}  // namespace qiv_pc_mobile_runner
