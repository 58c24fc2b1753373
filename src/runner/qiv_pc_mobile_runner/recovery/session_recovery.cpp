/*
 * Rebinds a page and brings its site session back. recover_pc_session retries recovery_round
 * without limit, closing each failed round's page. Page-state, target, hard-login and identity
 * errors are rethrown to the orchestrator. A round reuses the previous session snapshot when the
 * page is not a login or kick page and passes the health check; otherwise it clears the learned
 * session and runs the login wait. pc_session_health_check surrounds the slot's check with
 * login-state reads, and the manual-login wait only watches the page and learns the session from
 * its requests.
 */
#include "qiv_pc_mobile_runner/recovery/session_recovery.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/login/quick_login_popup.hpp"
#include "qiv_pc_mobile_runner/login_state/data_login_proof.hpp"
#include "qiv_pc_mobile_runner/login_state/login_state_classifier.hpp"
#include "qiv_pc_mobile_runner/login_state/login_state_slots.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/page_connection.hpp"
#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_pc_mobile_runner/page_state/login_state.hpp"
#include "qiv_pc_mobile_runner/recovery/login_wait.hpp"
#include "qiv_pc_mobile_runner/recovery/recovery_slots.hpp"
#include "qiv_pc_mobile_runner/recovery/recovery_text.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "qiv_rule_runner_v3_5_auto/page_session.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "util/clock.hpp"
#include "util/json_bounded.hpp"
#include "util/json_value.hpp"

namespace qiv_pc_mobile_runner {

namespace {

using qiv::Json;
using qiv::json::member_text;
namespace engine = qiv_rule_runner_v3_5_auto;
namespace bridge = qiv_single_bet_test_v1_5;

std::string reason_of(const Json& details) {
  const std::string reason = member_text(details, "reason");
  return reason.empty() ? "unknown" : reason;
}

// Close errors are swallowed so the error being handled is the one that propagates. Queued events
// belong to the closed socket and are dropped with it.
void close_quietly(PageSession& session) {
  if (!session.ws) return;
  try {
    session.ws->close();
  } catch (const std::exception&) {
  }
  session.ws.reset();
  session.pending.clear();
}

// The bound target's context, or null when it cannot be taken.
Json target_context_or_null(WebSocket& ws) {
  try {
    return login_state_slots().verified_bound_target_context.get()(ws);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The outcomes of one recovery round.
enum class RoundEnd { Recovered, Failed };

// round is assigned first, so after connect_page the caller can close its socket whatever is
// thrown later in the round.
RoundEnd recovery_round(PageSession& round, const Json& previous, Json& retry_state) {
  round = recovery_slots().connect_page.get()();
  {
    auto [key, tracker] = _pc_login_page_tracker(round.ws.get());
    (void)key;
    // A maintenance state latched on this page's tracker is raised before ensure_qiv_page or any
    // login read touches the page.
    if (tracker->maintenance_active) {
      throw PCMaintenanceWait("QIV网站维护状态等待只读复核", _pc_latched_maintenance_details(*tracker));
    }
  }
  ensure_qiv_page(*round.ws, &round.pending);
  const Json details = pc_login_state_details(*round.ws, &round.pending);
  const std::string page_state = member_text(details, "state");
  if (page_state == WEBSITE_MAINTENANCE) throw PCMaintenanceWait("QIV网站当前处于维护状态", details);
  // An unknown DOM state still counts as recovered when the data proof returns an object; any
  // other result throws with the details attached.
  if (page_state == LOGIN_UNKNOWN) {
    const Json proven = pc_authenticated_data_login_proof(*round.ws, &round.pending, details);
    if (proven.is_object()) {
      print_line("[PC恢复] ✅ DOM认证组暂不可见，但已取得AUTHENTICATED_DATA_OK；沿用当前会话。");
      return RoundEnd::Recovered;
    }
    throw PCLoginStateUnknown("网页登录状态无法确认，恢复流程已停止：" + reason_of(details), details);
  }

  // Kick and login-page states skip snapshot reuse. Any other state restores the previous snapshot
  // only if it is complete, and falls through to a fresh login when the health check then fails.
  if (page_state == KICK_ACK_REQUIRED) {
    print_line("[PC恢复] 当前为 KICK_ACK_REQUIRED；先处理站点正式踢线确认，再进入普通自动登录。");
  } else if (_pc_is_login_page_recovery_state(page_state)) {
    print_line("[PC恢复] 当前登录页状态=" + page_state + "；跳过旧会话复用，进入真正自动登录。");
  } else if (engine::_session_snapshot_complete(previous)) {
    engine::_restore_session_snapshot(previous);
    if (pc_session_health_check(*round.ws, &round.pending)) {
      print_line("[PC恢复] ✅ 已在正确的 V3 Chrome target 上确认登录后页面，旧 QIV 会话复用成功。");
      return RoundEnd::Recovered;
    }
  }

  // A fresh login: nothing stale may pass for the new session.
  engine::_reset_learned_session();
  // retry_state is shared by every round of this call, so login retry counts and rejected submits
  // accumulate across failed rounds.
  pc_wait_for_session_events(round, engine::AUTO_LOGIN_SESSION_WAIT, &retry_state);
  const std::string final_state = pc_login_state(*round.ws, &round.pending);
  // A learned session identifier does not prove a login: a page still on the login form fails the
  // round, and the caller retries it.
  if (_pc_is_login_page_recovery_state(final_state)) {
    print_line("[PC恢复] 已取得会话标识，但当前仍是登录页；本轮不判定恢复成功。");
    return RoundEnd::Failed;
  }
  if (final_state == LOGIN_UNKNOWN) throw PCLoginStateUnknown("取得会话标识后网页登录状态仍为 UNKNOWN。");
  if (!pc_session_health_check(*round.ws, &round.pending)) return RoundEnd::Failed;
  // Both the login retry counts and the rejected-submit count are cleared only here, after a login
  // that passed the health check.
  pc_reset_login_retry_state(retry_state);
  retry_state[PC_REJECTED_SUBMITS_KEY] = 0;
  print_line("[PC恢复] ✅ 自动登录恢复成功；重试计数已清零，登录后页面与连续两次盘口健康检查均通过。");
  return RoundEnd::Recovered;
}

// Seconds as the lines show them: whole numbers without decimals.
std::string seconds_text(double seconds) {
  // Whole numbers print without decimals, e.g. 15.0 gives "15"; otherwise trailing zeros are cut
  // from std::to_string, e.g. 0.5 gives "0.500000", which becomes "0.5".
  if (seconds == static_cast<double>(static_cast<long long>(seconds))) {
    return std::to_string(static_cast<long long>(seconds));
  }
  std::string text = std::to_string(seconds);
  while (!text.empty() && text.back() == '0') text.pop_back();
  return text;
}

// One event of the manual wait's page: queued first, else received (none on a time-out).
std::optional<Json> next_event(PageSession& page) {
  // Queued events come first, so events read earlier are not lost. A receive time-out or an empty
  // text gives no event, and the caller's loop checks its clock again.
  if (!page.pending.empty()) {
    Json message = std::move(page.pending.front());
    page.pending.pop_front();
    return message;
  }
  std::string text;
  try {
    text = page.ws->receive_text();
  } catch (const qiv::platform::WebSocketTimeout&) {
    return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  return qiv::json::parse_devtools_message(text);
}

}  // namespace

// Before the slot's check, LOGGED_IN goes on, maintenance throws, UNKNOWN passes only with a data
// proof, and any other state returns false. After the check, an UNKNOWN page passes only if the
// bound target context was read before and is unchanged, and the details allow a data proof.
bool pc_session_health_check(WebSocket& ws, PendingEventQueue* pending) {
  const Json before = pc_login_state_details(ws, pending);
  const std::string before_state = member_text(before, "state");
  if (before_state != LOGGED_IN) {
    if (before_state == WEBSITE_MAINTENANCE) throw PCMaintenanceWait("健康检查前检测到QIV网站维护页", before);
    if (before_state == LOGIN_UNKNOWN) {
      if (pc_authenticated_data_login_proof(ws, pending, before).is_object()) return true;
      throw PCLoginStateUnknown("健康检查前网页登录状态无法确认：" + reason_of(before), before);
    }
    return false;
  }
  // Taken before the slot's check, so a target that changes during the check does not satisfy the
  // identity comparison afterwards.
  const Json identity_before = target_context_or_null(ws);
  if (!login_state_slots().session_health_check.get()(ws, pending)) return false;
  const Json after = pc_login_state_details(ws, pending);
  const std::string after_state = member_text(after, "state");
  if (after_state == WEBSITE_MAINTENANCE) throw PCMaintenanceWait("健康检查后检测到QIV网站维护页", after);
  if (after_state == LOGIN_UNKNOWN) {
    const Json identity_after = target_context_or_null(ws);
    if (!identity_before.is_null() && identity_before == identity_after &&
        _pc_unknown_allows_authenticated_data_proof(after)) {
      _pc_authenticated_data_result(after, identity_before);
      return true;
    }
    throw PCLoginStateUnknown("健康检查后网页登录状态无法确认：" + reason_of(after), after);
  }
  return after_state == LOGGED_IN;
}

PageSession recover_pc_session(std::shared_ptr<PageSocket> old_ws, const std::string& reason) {
  const Json previous = engine::_session_snapshot();
  Json retry_state = pc_new_login_retry_state();
  invalidate_bound_page_target(old_ws.get());
  old_ws.reset();
  print_line("[PC恢复] " + recovery_peer_text(reason, 200));
  for (long long attempt = 1;; ++attempt) {
    PageSession round;
    try {
      if (recovery_round(round, previous, retry_state) == RoundEnd::Recovered) return round;
      close_quietly(round);
    } catch (const PCPageTargetHealthError&) {
      close_quietly(round);
      throw;
    } catch (const PCPageStateError&) {  // PCLoginStateUnknown, PCMaintenanceWait
      close_quietly(round);
      throw;
    } catch (const PCHardLoginError&) {
      close_quietly(round);
      throw;
    } catch (const qiv_pc_chrome_identity::ChromeIdentityError&) {
      close_quietly(round);
      throw;
    } catch (const std::exception& error) {
      close_quietly(round);
      print_line("[PC恢复] 第 " + std::to_string(attempt) + " 轮失败：" + recovery_error_text(error, 180));
    } catch (...) {  // the user's interrupt
      close_quietly(round);
      throw;
    }
    print_line("[PC恢复] 第 " + std::to_string(attempt) + " 轮仍未恢复。");
    // Attempts 1 to 3 wait 5 s; from attempt 4 on the wait is 15 s.
    const int wait = attempt <= 3 ? 5 : 15;
    print_line("[PC恢复] " + std::to_string(wait) + " 秒后重试。");
    runner_sleep(wait);
  }
}

// Never submits a login. The page is kept across windows and reconnected only after an error
// closed it. Each window of poll_seconds reads the login state and returns once the page is
// LOGGED_IN, the learned snapshot is complete and the health check passes. Between reads, one page
// event is taken, and a request's URL and body go to learn_session, so the snapshot fills from the
// page's own traffic.
PageSession pc_wait_for_manual_login_after_hard_error(const std::string& /*reason*/, double poll_seconds) {
  print_line("[PC自动登录] 检测到密码/验证码/凭据等人工处理错误，已暂停自动重试；AUTO继续暂停。");
  PageSession page;
  while (true) {
    try {
      if (!page.ws) page = recovery_slots().connect_page.get()();
      const double window_deadline = qiv::default_clock().unix_seconds() + poll_seconds;
      while (qiv::default_clock().unix_seconds() < window_deadline) {
        throw_if_user_interrupted();
        const Json details = pc_login_state_details(*page.ws, &page.pending);
        if (member_text(details, "state") == LOGGED_IN &&
            engine::_session_snapshot_complete(engine::_session_snapshot()) &&
            pc_session_health_check(*page.ws, &page.pending)) {
          print_line("[PC恢复] ✅ 已检测到人工恢复的 LOGGED_IN 页面和健康会话。");
          return page;
        }
        const std::optional<Json> event = next_event(page);
        if (event && event->is_object() && member_text(*event, "method") == "Network.requestWillBeSent") {
          const Json& request = qiv::json::member(qiv::json::member(*event, "params"), "request");
          bridge::learn_session(member_text(request, "url"), member_text(request, "postData"));
        }
      }
      print_line("[PC恢复] HARD_LOGIN_ERROR 仍未解除；" + seconds_text(poll_seconds) +
                 "秒后继续只读复核，不自动提交登录。");
    } catch (const std::exception& error) {
      print_line("[PC恢复] 人工处理尚未完成，AUTO继续暂停：" + recovery_error_text(error, 140));
      close_quietly(page);
      // After an error the pause is capped at 5 s, so a short poll_seconds also shortens the wait
      // before reconnecting.
      runner_sleep(std::min(5.0, poll_seconds));
    }
  }
}

}  // namespace qiv_pc_mobile_runner
