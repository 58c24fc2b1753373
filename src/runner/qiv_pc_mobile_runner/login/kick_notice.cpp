/*
 * Builds the kick-notice probe from the embedded kick_notice.js, runs it through _pc_eval, and
 * drives the acknowledgement. Each attempt probes first, runs the embedded click script, then
 * polls the probe until acknowledged() holds or the attempt's share of the timeout ends. Because
 * every attempt re-probes before clicking, a notice that is already gone ends the call with false
 * instead of another click.
 */
#include "qiv_pc_mobile_runner/login/kick_notice.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/login/kick_click.js.hpp"
#include "qiv_pc_mobile_runner/login/kick_notice.js.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "util/clock.hpp"
#include "util/json_value.hpp"

namespace qiv_pc_mobile_runner {

using qiv::Json;

std::string kick_ack_probe_script() {
  // Wrapping in a function keeps the script's helpers local, and the expression's value is what
  // qivKickAckDetails returns.
  return "(function () {\n" + std::string(qiv::embedded::kick_notice_js) + "\nreturn qivKickAckDetails();\n})()";
}

Json pc_kick_ack_details(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  Json details = _pc_eval(ws, pending, kick_ack_probe_script(), 6);
  if (!details.is_object()) throw std::runtime_error("踢线遮罩证据格式无效");
  return details;
}

namespace {

// All three must hold: state is not KICK_ACK_REQUIRED, blockingVisible is not exactly true, and
// loginClickable is exactly true, so a missing loginClickable counts as not acknowledged.
bool acknowledged(const Json& details) {
  return qiv::json::member(details, "state") != KICK_ACK_REQUIRED &&
         qiv::json::member(details, "blockingVisible") != true && qiv::json::member(details, "loginClickable") == true;
}

}  // namespace

bool pc_acknowledge_kick(qiv::platform::WebSocket& ws, PendingEventQueue* pending, double timeout_sec,
                         double max_attempts) {
  // NaN gives 1; anything else is truncated and clamped to 1..2, e.g. 3.7 gives 2 and 0.5 gives 1.
  const int attempts = std::isnan(max_attempts) ? 1 : static_cast<int>(std::clamp(std::trunc(max_attempts), 1.0, 2.0));
  // The timeout is split evenly, e.g. 6 s over 2 attempts gives 3 s each; a negative timeout gives
  // 0, which still allows one probe after the click.
  const double budget = std::max(0.0, timeout_sec) / attempts;
  qiv::Clock& clock = qiv::default_clock();
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    // No notice, at the first attempt or the second, ends with false without clicking.
    if (qiv::json::member(pc_kick_ack_details(ws, pending), "state") != KICK_ACK_REQUIRED) return false;
    // An unset click result skips the wait and moves to the next attempt.
    if (!qiv::json::is_set(_pc_eval(ws, pending, std::string(qiv::embedded::kick_click_js), 6))) continue;
    const auto deadline = clock.monotonic() + std::chrono::duration_cast<qiv::Clock::SteadyTime::duration>(
                                                  std::chrono::duration<double>(budget));
    while (true) {
      if (acknowledged(pc_kick_ack_details(ws, pending))) {
        print_line("[PC登录状态] 踢线确认遮罩已消失，#btn_login 已成为真实可点击目标。");
        return true;
      }
      if (clock.monotonic() >= deadline) break;
      // Polls about every 0.15 s until the deadline.
      runner_sleep(0.15);
    }
    if (attempt < attempts) {
      print_line("[PC登录状态] 第1次踢线确认后遮罩仍存在；短暂等待后重试同一安全确认动作。");
      runner_sleep(0.25);
    }
  }
  return false;
}

}  // namespace qiv_pc_mobile_runner
