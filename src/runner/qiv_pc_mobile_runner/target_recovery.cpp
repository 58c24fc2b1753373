/*
 * Chooses how to recover a lost page target from two health reports of the dedicated browser and
 * carries out that choice under the recovery mutex. The identity is validated first; its pid
 * anchors the check that app-window recovery kept the same browser process. A single healthy
 * target in a healthy window is accepted again without asking for a new window.
 */
#include "qiv_pc_mobile_runner/target_recovery.hpp"

#include <algorithm>
#include <mutex>

#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_mobile_runner/app_window_recovery.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/page_connection.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"

namespace qiv_pc_mobile_runner {

namespace ci = qiv_pc_chrome_identity;

int _target_recovery_delay(long long attempt) {
  const long long last = static_cast<long long>(PC_TARGET_RECOVERY_BACKOFF_SECONDS.size()) - 1;
  // Example: attempt 0 or 1 reads index 0 (5 s), attempt 3 index 2 (30 s), attempt 9 is clamped to
  // index 3 (60 s).
  return PC_TARGET_RECOVERY_BACKOFF_SECONDS[static_cast<size_t>(std::clamp(attempt - 1, 0LL, last))];
}

TargetRecoveryRoad _target_recovery_road(std::string_view page_target_status, std::string_view app_window_status) {
  // Ambiguous and safe rebind both need a healthy window; any other page status, or any other
  // window status, falls through to app-window recovery.
  if (app_window_status == ci::APP_WINDOW_HEALTHY) {
    if (page_target_status == ci::PAGE_TARGET_AMBIGUOUS) return TargetRecoveryRoad::Ambiguous;
    if (page_target_status == ci::PAGE_TARGET_HEALTHY) return TargetRecoveryRoad::SafeRebind;
  }
  return TargetRecoveryRoad::AppWindowRecovery;
}

Json recover_missing_page_target() {
  std::lock_guard<std::mutex> hold(_PC_TARGET_RECOVERY_LOCK());
  const Json identity = ci::validate_dedicated_browser({.require_marker = true});
  // Read before recovery so a changed browser process can be seen afterwards; a missing pid reads
  // as 0.
  const long long browser_pid = ci::whole_number_field_or_zero(identity, "pid");
  const Json target_health = inspect_mobile_page_target_health(identity, true);
  const Json app_health = inspect_mobile_app_window_health(identity);

  switch (_target_recovery_road(ci::text_field(target_health, "status"), ci::text_field(app_health, "status"))) {
    case TargetRecoveryRoad::Ambiguous:
      throw PCPageTargetAmbiguous("存在多个QIV Page target，禁止自动创建新target。", target_health);
    case TargetRecoveryRoad::SafeRebind: {
      const Json* selected = ci::field(target_health, "selected_target");
      // A missing selected_target hands a default Json to the acceptor.
      return _accept_recovery_target(identity, selected ? *selected : Json(), false);
    }
    case TargetRecoveryRoad::AppWindowRecovery:
      break;
  }
  Json result = _request_verified_app_window_recovery(identity, target_health, app_health);
  // A pid that differs, including one missing from the result, is refused.
  if (ci::whole_number_field_or_zero(result, "pid") != browser_pid)
    throw PCPageTargetRecreateFailed("App恢复改变了Browser PID，执行门保持关闭。");
  return result;
}

}  // namespace qiv_pc_mobile_runner
