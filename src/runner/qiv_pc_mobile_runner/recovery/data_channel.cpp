/*
 * Decides what a failed market read leads to in the main loop. handle_pc_data_channel_failure
 * reclassifies the page and logs the failure, then chooses one of three ways. An escalation state
 * goes to the session recovery orchestrator. A page not classified LOGGED_IN goes to
 * recover_pc_data_channel. A logged-in page gets a paused read-only retry until the retry delays
 * run out, and then it too goes to recover_pc_data_channel. That function loops through rebinding,
 * classification, the data login proof or repeated health reads, and reconciling interrupted
 * attempts. The caller's state record is passed through to the orchestrator and to reconciliation.
 */
#include "qiv_pc_mobile_runner/recovery/data_channel.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/login_state/data_login_proof.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/page_state/login_state.hpp"
#include "qiv_pc_mobile_runner/recovery/market_health.hpp"
#include "qiv_pc_mobile_runner/recovery/recovery_lines.hpp"
#include "qiv_pc_mobile_runner/recovery/recovery_slots.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch_errors.hpp"
#include "util/text_form.hpp"

namespace qiv_pc_mobile_runner {

namespace {

using namespace recovery_lines;

std::string page_state_of(const Json& details) {
  const std::string state = qiv::json::text_of(qiv::json::member(details, "state"));
  // A missing or empty state reads as LOGIN_UNKNOWN.
  return state.empty() ? std::string(LOGIN_UNKNOWN) : state;
}

// Logged out, a login page, the kick overlay or maintenance: only the full session
// recovery may answer these.
bool is_escalation_state(const std::string& state) {
  return _pc_is_login_page_recovery_state(state) || state == KICK_ACK_REQUIRED || state == MAINTENANCE_WAIT;
}

PageSession orchestrate(const std::shared_ptr<PageSocket>& ws, Json& state, const std::string& reason) {
  return runner_slots().recover_pc_auto_session.get()(ws, state, reason);
}

}  // namespace

Json _pc_data_failure_details(WebSocket& ws, PendingEventQueue* pending) {
  try {
    return recovery_slots().pc_login_state_details.get()(ws, pending);
  } catch (const std::exception& e) {
    // A failed classification becomes an UNKNOWN record carrying the error kind and up to 120
    // characters of its message. Throws that are not std::exception still pass out.
    return Json{{"state", LOGIN_UNKNOWN}, {"reason", error_kind_name(e) + ": " + qiv::text::slice(e.what(), 0, 120)}};
  }
}

void _pc_log_data_failure(const std::exception& exc, const Json& details, int attempt) {
  // Only a page-fetch failure supplies a classification and a diagnostic. Any other error is
  // logged under its kind with an empty diagnostic, so HTTP shows "-".
  const auto* failure = dynamic_cast<const qiv_single_bet_test_v1_5::PageFetchFailure*>(&exc);
  const std::string classification = failure ? failure->classification() : error_kind_name(exc);
  const Json diagnostic = failure && failure->diagnostic().is_object() ? failure->diagnostic() : Json::object();
  const std::string target = bound_target_id();
  const Json& status = qiv::json::member(diagnostic, "httpStatus");
  print_line("[数据通道] 状态=" + std::string(DATA_CHANNEL_DEGRADED) + "；第" + std::to_string(attempt) +
             "次连续失败；分类=" + classification + "；target=" + (target.empty() ? "未知" : safe_head(target, 200)) +
             "；网页状态=" + safe_head(page_state_of(details), 80) +
             "；request=" + truth_of(diagnostic, "requestWillBeSent") +
             "；response=" + truth_of(diagnostic, "responseReceived") +
             "；HTTP=" + (status.is_null() ? "-" : safe_head(qiv::text_form(status), 40)));
}

PageSession _pc_rebind_data_channel(const std::shared_ptr<PageSocket>& old_ws, const std::string& reason) {
  const std::string before = bound_target_id();
  PageSession session;
  try {
    session = recovery_slots().connect_page.get()();
  } catch (const PCPageTargetHealthError&) {
    // The old socket's target is invalidated before the error passes out.
    invalidate_bound_page_target(old_ws.get());
    throw;
  }
  // The connector may hand back the very socket object passed in, and closing it then would close
  // the new session.
  if (old_ws && old_ws != session.ws) close_page_socket_quietly(old_ws.get());
  print_line(std::string("[数据通道] 已核验V3 Chrome身份并重建当前target连接；target=") +
             (bound_target_id() == before ? "相同" : "变化") + "；原因=" + safe_head(reason, 120) + "。");
  return session;
}

PageSession recover_pc_data_channel(std::shared_ptr<PageSocket> old_ws, Json& state, const std::string& reason,
                                    double retry_seconds) {
  auto& slots = recovery_slots();
  std::shared_ptr<PageSocket> current = std::move(old_ws);
  for (;;) {
    // Filled only in the generic catch; the hand-over to the orchestrator runs after the try/catch
    // has ended.
    std::string escalation;  // the page state that hands the case over, found in an error branch
    try {
      PageSession session = _pc_rebind_data_channel(current, reason);
      current = session.ws;
      PendingEventQueue* pending = &session.pending;
      const Json details = _pc_data_failure_details(*current, pending);
      std::string page_state = page_state_of(details);
      if (is_escalation_state(page_state)) {
        print_line("[数据通道] 网页已退出、出现踢线确认或进入维护；转入现有正式网页登录恢复。");
        return orchestrate(current, state, "数据通道恢复时网页状态=" + page_state);
      }
      bool proven_by_data = false;
      // A page not classified LOGGED_IN may still be proven by the data login proof. An empty or
      // non-object proof counts as none, and the round restarts after retry_seconds.
      if (page_state != LOGGED_IN) {
        const Json proof = slots.pc_authenticated_data_login_proof.get()(*current, pending, details);
        if (!proof.is_object() || proof.empty()) {
          print_line("[数据通道] 网页状态仍无法安全确认，AUTO继续暂停；" + seconds_text(retry_seconds) +
                     "秒后重新核验身份、target和页面。");
          runner_sleep(retry_seconds);
          continue;
        }
        proven_by_data = true;
      }
      // Health reads run only for a page classified LOGGED_IN. A failing read throws into the
      // generic catch, and a new round starts after the pause.
      if (!proven_by_data) {
        for (int i = 1; i <= PC_DATA_HEALTH_SUCCESSES; ++i) {
          _pc_market_health_read(*current, pending);
          print_line("[数据通道] 只读盘口健康检查成功 " + std::to_string(i) + "/" +
                     std::to_string(PC_DATA_HEALTH_SUCCESSES) + "。");
        }
      }
      // Reconciliation runs only once the channel is proven, on the new socket, and may change the
      // caller's state record.
      const int settled = slots.reconcile_incomplete_attempts.get()(*current, pending, state);
      if (settled > 0) print_line("[崩溃恢复核对] 已处理 " + std::to_string(settled) + " 条提交中断记录。");
      print_line("[数据通道] ✅ 连续两次健康检查成功；数据通道恢复，AUTO可继续。");
      return session;
    } catch (const PCPageTargetHealthError& e) {
      print_line("[Target恢复] TARGET_RECOVERY_REQUIRED；AUTO保持暂停，EXECUTION_GATE=CLOSED：" + error_head(e, 160));
      return orchestrate(current, state, std::string("数据通道Page target失效：") + e.kind());
    } catch (const std::exception& e) {
      // If the rebind itself failed, current is still the caller's old socket, and null if none
      // was given; a fresh queue keeps the classification off the old session's pending events.
      Json details{{"state", LOGIN_UNKNOWN}};
      if (current) {
        PendingEventQueue fresh;
        details = _pc_data_failure_details(*current, &fresh);
      }
      const std::string page_state = page_state_of(details);
      if (is_escalation_state(page_state)) {
        escalation = page_state;
      } else {
        print_line("[数据通道] 恢复尚未成功，AUTO继续暂停：" + error_head(e, 160));
      }
    }
    if (!escalation.empty()) {
      print_line("[数据通道] 恢复期间网页已退出、踢线或进入维护；转入现有正式网页登录恢复。");
      return orchestrate(current, state, "数据通道恢复时网页状态=" + escalation);
    }
    runner_sleep(retry_seconds);
  }
}

DataChannelOutcome handle_pc_data_channel_failure(PageSession session, Json& state, const std::exception& exc,
                                                  int failure_count) {
  // With no socket, the page state is taken as LOGIN_UNKNOWN without reading anything.
  const Json details = session.ws ? _pc_data_failure_details(*session.ws, &session.pending) : Json{{"state", LOGIN_UNKNOWN}};
  _pc_log_data_failure(exc, details, failure_count);
  const std::string page_state = page_state_of(details);
  if (is_escalation_state(page_state))
    return {runner_slots().recover_pc_auto_session.get()(session.ws, state, "数据读取失败且网页状态=" + page_state),
            true};
  if (page_state != LOGGED_IN)
    return {recover_pc_data_channel(session.ws, state, "数据读取失败且网页登录状态无法确认"), true};
  // With delays {2, 3}, failure 1 waits 2 s, failure 2 waits 3 s, and failure 3 rebuilds the
  // channel. max(..., 1) makes a count of 0 use the first delay rather than index -1.
  if (failure_count <= static_cast<int>(PC_DATA_RETRY_DELAYS.size())) {
    const int pause = PC_DATA_RETRY_DELAYS[static_cast<std::size_t>(std::max(failure_count, 1) - 1)];
    print_line("[数据通道] 网页仍为LOGGED_IN；" + std::to_string(pause) + "秒后进行第" +
               std::to_string(failure_count + 1) + "次只读重试，不提交登录。");
    runner_sleep(pause);
    // recovered=false: the caller keeps this same session and reads again.
    return {std::move(session), false};
  }
  return {recover_pc_data_channel(session.ws, state, "连续" + std::to_string(failure_count) + "次页面数据读取失败"),
          true};
}

}  // namespace qiv_pc_mobile_runner
