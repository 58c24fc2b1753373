/*
 * Opens the execution gate for a page target adopted by target recovery. It opens only when no
 * gate-pending check stops it, the state record shows no blocking events, and
 * PC_DATA_HEALTH_SUCCESSES market reads succeed in a row. Before each read, the socket's target
 * generation is checked again, so a change of target between reads stops the opening. Other read
 * failures become PCPageTargetGateClosed with the original error nested. Target-health errors pass
 * out as they are.
 */
#include "qiv_pc_mobile_runner/recovery/execution_gate.hpp"

#include <exception>
#include <string>
#include <vector>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/login_state/data_login_proof.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/recovery/market_health.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "util/console_text.hpp"

namespace qiv_pc_mobile_runner {

namespace {

// At most eight blocking keys are shown, comma-joined and made console-safe; ten keys show the
// first eight.
constexpr std::size_t kShownBlockingKeys = 8;

std::string first_keys(const std::vector<std::string>& keys) {
  std::string joined;
  for (std::size_t i = 0; i < keys.size() && i < kShownBlockingKeys; ++i) {
    if (i) joined += ",";
    joined += qiv::console_safe(keys[i]);
  }
  return joined;
}

}  // namespace

bool _verify_target_recovery_before_gate_open(WebSocket& ws, PendingEventQueue* pending, Json& state) {
  if (!_target_gate_pending_for(&ws)) return false;
  const std::vector<std::string> blocking = _target_recovery_blocking_events(state);
  if (!blocking.empty())
    throw PCPageTargetGateClosed("reconcile后仍有必须保持的下注状态，执行门继续关闭：" + first_keys(blocking));

  for (int i = 1; i <= PC_DATA_HEALTH_SUCCESSES; ++i) {
    try {
      require_current_page_target_generation(&ws);
      _pc_market_health_read(ws, pending);
    } catch (const PCPageTargetHealthError&) {
      // Target-health errors keep their own type, so the caller's target recovery sees them
      // unchanged.
      throw;
    } catch (const std::exception& e) {
      throw PCPageTargetGateClosed("新Page target的盘口健康检查未全部通过：" + error_kind_name(e) + "。",
                                   std::current_exception());
    }
    print_line("[Target恢复] 只读盘口健康检查成功 " + std::to_string(i) + "/" +
               std::to_string(PC_DATA_HEALTH_SUCCESSES) + "。");
  }
  // Reached only after every read in the loop has passed.
  _complete_target_recovery_gate(&ws);
  print_line(
      "[Target恢复] TARGET_HEALTHY → LOGIN_VERIFIED → RECONCILE_INCOMPLETE_ATTEMPTS → TWO_MARKET_HEALTH_CHECKS → "
      "EXECUTION_GATE=OPEN。");
  return true;
}

}  // namespace qiv_pc_mobile_runner
