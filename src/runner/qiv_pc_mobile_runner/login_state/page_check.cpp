/*
 * Turns the login classifier's record into decisions that callers act on. pc_normal_page_check
 * classifies the page at most twice, 0.15 s apart, and returns the first LOGGED_IN record. It
 * throws BrowserRecoveryNeeded at once for a logged-out login page, for maintenance or for a
 * kick-confirmation overlay. After two unclear looks it asks the authenticated data proof, and it
 * throws only if that proof gives no object. pc_login_form_visible maps one classification to
 * true, false or a typed error. _pc_rebind_verified_target reconnects the page and prints whether
 * the bound target id changed.
 */
#include "qiv_pc_mobile_runner/login_state/page_check.hpp"

#include <cstdio>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/login_state/data_login_proof.hpp"
#include "qiv_pc_mobile_runner/login_state/login_state_classifier.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/page_connection.hpp"
#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_pc_mobile_runner/page_state/login_state.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_rule_runner_v3_5_auto/browser_recovery.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {

namespace {

using qiv::Json;
using qiv_rule_runner_v3_5_auto::BrowserRecoveryNeeded;

// A missing or empty reason becomes "unknown", so no message ends in an empty field.
std::string reason_of(const Json& details) {
  const std::string reason = qiv::json::text_of(qiv::json::member(details, "reason"));
  return reason.empty() ? "unknown" : reason;
}

// The reason as it may stand on a console line and in the recovery message.
std::string short_reason(const Json& details) { return qiv::console_safe(qiv::text::slice(reason_of(details), 0, 160)); }

std::string two_decimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string state_of(const Json& details) { return qiv::json::text_of(qiv::json::member(details, "state")); }

}  // namespace

Json pc_normal_page_check(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  // Runs before any classification, so a socket of an older target generation fails here and the
  // page is never read.
  require_current_page_target_generation(&ws);
  Json last;
  // Two rounds at most. Round 0 prints, sleeps and classifies again; round 1 falls through to the
  // data proof below the loop.
  for (int round = 0; round < 2; ++round) {
    last = pc_login_state_details(ws, pending);
    const std::string state = state_of(last);
    if (state == LOGGED_IN) return last;
    // A logged-out login page ends the check in either round, with no second look.
    if (_pc_is_login_page_recovery_state(state)) {
      print_line("[PC状态] 检测到网页登录已退出，暂停AUTO并进入恢复。");
      throw BrowserRecoveryNeeded("PC 网页登录状态=" + state);
    }
    if (state == WEBSITE_MAINTENANCE) {
      // The maintenance state is entered for this socket, with the record that found it, before
      // recovery is signalled.
      _pc_enter_website_maintenance(&ws, last);
      throw BrowserRecoveryNeeded("检测到QIV网站维护页");
    }
    if (state == KICK_ACK_REQUIRED) {
      print_line("[PC状态] 检测到踢线确认遮罩，暂停AUTO并进入恢复。");
      throw BrowserRecoveryNeeded("PC 网页需要完成站点重新登入确认");
    }
    // Only unhandled states reach this point. For example, an UNKNOWN first look prints "#1",
    // waits PC_CRITICAL_CHECK_RETRY_DELAY (0.15 s) and goes round again.
    if (round == 0) {
      print_line("[PC状态] UNKNOWN #1，" + two_decimals(PC_CRITICAL_CHECK_RETRY_DELAY) +
                 "秒后快速复核：" + short_reason(last) + "。");
      runner_sleep(PC_CRITICAL_CHECK_RETRY_DELAY);
    } else {
      print_line("[PC状态] UNKNOWN #2，进入SESSION recovery：" + short_reason(last) + "。");
    }
  }
  // Gets the second unclear record. A JSON object means authenticated market data proved the
  // login, and that object is returned in place of a LOGGED_IN record.
  Json proven = pc_authenticated_data_login_proof(ws, pending, last);
  if (proven.is_object()) return proven;
  throw BrowserRecoveryNeeded("PC 关键登录状态连续无法确认：" + short_reason(last));
}

bool pc_login_form_visible(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  Json details = pc_login_state_details(ws, pending);
  const std::string state = state_of(details);
  // A ready login page gives true and a logged-in page gives false. Maintenance and every other
  // state, such as UNKNOWN or KICK_ACK_REQUIRED, throw with the record as details.
  if (_pc_is_login_page_ready(state)) return true;
  if (state == LOGGED_IN) return false;
  if (state == WEBSITE_MAINTENANCE) throw PCMaintenanceWait("QIV网站当前处于维护状态", std::move(details));
  const std::string reason = reason_of(details);
  throw PCLoginStateUnknown("网页登录状态无法确认：" + reason, std::move(details));
}

PageSession _pc_rebind_verified_target(qiv::platform::WebSocket* old_ws, const std::string& reason) {
  // Read before connect_page so that the printed line can compare the old binding with the new
  // one.
  const std::string old_target = bound_target_id();
  PageSession session;
  try {
    session = connect_page();
  } catch (const PCPageTargetHealthError&) {
    invalidate_bound_page_target(old_ws);
    throw;
  }
  const std::string new_target = bound_target_id();
  // The old socket is closed only after the new session exists. An error from that close is
  // swallowed, so it cannot undo the successful rebind.
  if (old_ws) {
    try {
      old_ws->close();
    } catch (const std::exception&) {
    }
  }
  // An empty target id prints as 未知. Other ids are made safe for one console line.
  auto shown = [](const std::string& id) { return id.empty() ? std::string("未知") : qiv::console_safe(id); };
  print_line("[PC登录过渡] 已重新核验并绑定 V3 target：" +
             std::string(old_target == new_target ? "target 未变化" : "target 已变化") + "；旧=" + shown(old_target) +
             "；新=" + shown(new_target) + "；原因=" + qiv::console_safe(qiv::text::slice(reason, 0, 100)) + "。");
  return session;
}

}  // namespace qiv_pc_mobile_runner
