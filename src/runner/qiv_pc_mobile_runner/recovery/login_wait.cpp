/*
 * Waits on the bound page until the site login is complete, driving the automatic login when the
 * login page shows. pc_wait_for_session_events prepares a retry record, its own when none is
 * given, and runs LoginWait. Each round of its loop classifies the page, handles maintenance, kick
 * overlays, a broken login page, the post-login password pop-up and unknown states during the
 * transition window, and may submit the login. Each round also drains one CDP event into login
 * diagnostics and session learning. The loop returns only when the page is LOGGED_IN and the site
 * session is complete; every other way out is an exception.
 */
#include "qiv_pc_mobile_runner/recovery/login_wait.hpp"

#include <string>
#include <vector>

#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/login/kick_notice.hpp"
#include "qiv_pc_mobile_runner/login_state/login_state_classifier.hpp"
#include "qiv_pc_mobile_runner/login_state/page_check.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/page_connection.hpp"
#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_pc_mobile_runner/page_state/login_state.hpp"
#include "qiv_pc_mobile_runner/page_state/network_diagnostics.hpp"
#include "qiv_pc_mobile_runner/recovery/recovery_text.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "util/clock.hpp"
#include "util/json_bounded.hpp"
#include "util/json_value.hpp"

namespace qiv_pc_mobile_runner {

namespace {

using qiv::Json;
using qiv::json::is_set;
using qiv::json::member;
using qiv::json::member_text;
namespace bridge = qiv_single_bet_test_v1_5;

// Wall-clock seconds; all of LoginWait's deadlines are held and compared in this unit.
double wall_now() { return qiv::default_clock().unix_seconds(); }

bool truth(const Json& record, const char* key) { return is_set(member(record, key)); }

// The retry record's whole-number count under `key` (missing or empty: 0).
long long count_of(const Json& retry_state, const char* key) {
  const Json& value = member(retry_state, key);
  // Text is parsed with stoll, which throws on non-numeric text; "3" gives 3 and 2.9 gives 2.
  if (qiv::json::is_empty_value(value)) return 0;
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number()) return static_cast<long long>(value.get<double>());
  return std::stoll(qiv::json::text_of(value));
}

// The quick-login pop-up operations the runner installed.
bool popup_visible(WebSocket& ws, PendingEventQueue* pending) {
  return runner_slots().pc_popup_visible.get()(ws, pending);
}
bool popup_no(WebSocket& ws, PendingEventQueue* pending) { return runner_slots().pc_popup_no.get()(ws, pending); }

std::string yes_no(const Json& status, const char* key, const char* yes, const char* no) {
  return truth(status, key) ? yes : no;
}

std::string text_or(const Json& status, const char* key, const std::string& fallback) {
  // An absent key gives the fallback; a present key is shown as its text, limited to 120.
  const Json* value = qiv::json::find_member(status, key);
  if (!value) return fallback;
  return recovery_peer_text(qiv::json::text_of(*value), 120);
}

// The locate-controls line of a submit that stopped before any click.
std::string locate_controls_line(const Json& status, const std::string& source) {
  std::string user_scan = member_text(status, "userInputScan");
  std::string password_scan = member_text(status, "passwordInputScan");
  // An empty scan status reads as DONE. If either scan is NOT_RUN, the raw statuses are shown
  // instead of found or not found.
  if (user_scan.empty()) user_scan = "DONE";
  if (password_scan.empty()) password_scan = "DONE";
  std::string scan;
  if (user_scan == "NOT_RUN" || password_scan == "NOT_RUN") {
    scan = "USER_INPUT_SCAN=" + recovery_peer_text(user_scan, 60) + "；PASSWORD_INPUT_SCAN=" +
           recovery_peer_text(password_scan, 60) + "；";
  } else {
    scan = "账号框=" + yes_no(status, "userFound", "找到", "未找到") + "；密码框=" +
           yes_no(status, "passwordFound", "找到", "未找到") + "；";
  }
  std::string probe;
  // When a deep-probe error is set, it replaces the counts of visible inputs and AX candidates.
  if (truth(status, "probeError")) {
    probe = "；深层检测=" + recovery_peer_text(member_text(status, "probeError"), 120);
  } else {
    probe = "；深层可见input=" + text_or(status, "deepVisibleInputs", "-") + "；AX候选=" +
            text_or(status, "axCandidates", "-");
  }
  return "[PC自动登录] 已确认仍在登录页，正在定位真实控件：" + scan + "账号=" +
         yes_no(status, "userFilled", "已填", "未填") + "；密码=" + yes_no(status, "passwordFilled", "已填", "未填") +
         "；方式=" + (source.empty() ? std::string("unknown") : recovery_peer_text(source, 60)) + probe + "。";
}

std::string reason_text(const Json& details) {
  const std::string reason = member_text(details, "reason");
  return reason.empty() ? "unknown" : reason;
}

// Whole seconds, truncated.
std::string grace_text() { return std::to_string(static_cast<long long>(LOGIN_TRANSITION_GRACE_SECONDS)); }

// The loop's state between rounds.
struct LoginWait {
  // Holds references: rebinding replaces the session's socket and queue in place, so the caller
  // ends up with the new ones.
  LoginWait(PageSession& page, Json& retry) : session(page), retry_state(retry) {}

  PageSession& session;
  Json& retry_state;
  // 0 means no submit is awaiting its result. A non-zero value already in the past means a submit
  // whose window ended without the page leaving the login page.
  double transition_deadline = 0.0;
  // Earliest time for the next target re-check while the window is open.
  double next_rebind = 0.0;
  // Earliest time for the next submit; it is pushed back by retry delays and pauses.
  double next_login_check = 0.0;
  double next_popup_check = 0.0;
  // Makes the login-page message print once, until a kick or a loading state clears it.
  bool waiting_logged = false;
  std::string last_reported_state;  // empty: none ("初始")
  std::string last_unknown_reason;
  bool same_target_reported = false;
  // Clicks without submit evidence since the last proven submit or the last forced pause.
  int unproven_clicks = 0;

  WebSocket& ws() { return *session.ws; }
  PendingEventQueue* pending() { return &session.pending; }

  void rebind(const std::string& reason) {
    PageSession fresh = _pc_rebind_verified_target(session.ws.get(), reason);
    session.ws = std::move(fresh.ws);
    session.pending = std::move(fresh.pending);
  }

  // Inside the window, at most every 1.0 s: is the bound target still the verified one?
  void reverify_target() {
    try {
      // Compares the currently verified target id with the bound one; a change rebinds, and the
      // "unchanged" line prints again after the next match.
      const Json target = choose_target();
      const std::string verified = member_text(target, "id");
      if (verified != bound_target_id()) {
        rebind("verified target changed during login transition");
        same_target_reported = false;
      } else if (!same_target_reported) {
        print_line("[PC登录过渡] V3 Chrome/target 复核通过，target ID 未变化；保留当前 WebSocket，等待页面稳定。");
        same_target_reported = true;
      }
    } catch (const qiv_pc_chrome_identity::ChromeIdentityError&) {
      // Chrome identity errors pass out as they are, and target-health errors first invalidate the
      // bound target. Any other error is printed and retried after a second.
      throw;
    } catch (const PCPageTargetHealthError&) {
      invalidate_bound_page_target(session.ws.get());
      throw;
    } catch (const std::exception& e) {
      print_line("[PC登录过渡] target 暂时无法复核：" + recovery_peer_text(e.what(), 160) + "；将在过渡期限内重试。");
    }
    // Reached on every path that does not throw, which limits re-checks to one per second.
    next_rebind = wall_now() + 1.0;
  }

  // The window has passed with the login page still shown: one rejected submit.
  void failed_attempt() {
    print_line("[PC登录状态] TRANSITIONING -> LOGGED_OUT：过渡期结束后登录页仍可见，本轮未判定登录成功。");
    transition_deadline = 0.0;
    // Rejected submits accumulate in the retry record, so they add up across waits that share it;
    // reaching PC_LOGIN_MAX_REJECTED_SUBMITS stops with a hard error.
    const long long rejected = count_of(retry_state, PC_REJECTED_SUBMITS_KEY) + 1;
    retry_state[PC_REJECTED_SUBMITS_KEY] = rejected;
    if (rejected >= PC_LOGIN_MAX_REJECTED_SUBMITS) {
      throw PCHardLoginError("需要人工处理：LOGIN_REJECTED_REPEATEDLY");
    }
    const long long real_attempts = count_of(retry_state, "real_attempts");
    const long long delay = pc_login_retry_delay(real_attempts);
    // real_attempts already includes this attempt. Up to PC_LOGIN_FAST_ATTEMPTS, the fast delays
    // apply, and the attempt that reaches that count turns on long mode; later attempts set long
    // mode again.
    if (real_attempts <= PC_LOGIN_FAST_ATTEMPTS) {
      print_line("[PC恢复] 第" + std::to_string(real_attempts) + "次登录未成功，" + std::to_string(delay) +
                 "秒后重试。");
      if (real_attempts == PC_LOGIN_FAST_ATTEMPTS) {
        retry_state["long_mode"] = true;
        print_line("[PC恢复] 连续3次登录仍未恢复，进入长期恢复模式；本次等待30秒，后续失败每120秒重试一次。");
      }
    } else {
      retry_state["long_mode"] = true;
      print_line("[PC恢复] 当前仍未登录；" + std::to_string(delay) + "秒后再次自动尝试。");
    }
    // No submit before the delay has passed, even if the page stays ready.
    next_login_check = wall_now() + static_cast<double>(delay);
  }

  // Returns true when the next round must start at once.
  bool submit(double now) {
    const Json status = qiv_rule_runner_v3_5_auto::_try_submit_login().get()(ws(), pending());
    // Default: check again after one second, unless a branch below sets otherwise.
    next_login_check = now + 1.0;
    if (truth(status, "hardLoginError")) {
      throw PCHardLoginError("需要人工处理：" + member_text(status, "hardLoginError"));
    }
    if (truth(status, "kickAckRequired")) {
      // Kick overlay: the next round starts at once so that classification handles the overlay.
      next_login_check = wall_now();
      return true;
    }
    if (truth(status, "submitted")) {
      // A proven submit counts as a real attempt, resets the unproven clicks and opens the window.
      // Login checks wait for the window to end, and the target is re-checked at once.
      pc_record_real_login_attempt(retry_state);
      unproven_clicks = 0;
      transition_deadline = wall_now() + LOGIN_TRANSITION_GRACE_SECONDS;
      next_login_check = transition_deadline;
      next_rebind = wall_now();
      last_reported_state = std::string(TRANSITIONING);
      std::string evidence = member_text(status, "submitEvidence");
      if (evidence.empty()) evidence = "verified transition";
      print_line("[PC自动登录] ✅ 已取得真实登录提交证据；第" + std::to_string(count_of(retry_state, "real_attempts")) +
                 "次；证据=" + recovery_peer_text(evidence, 120) + "；进入 TRANSITIONING，最多等待 " + grace_text() +
                 " 秒。");
      return false;
    }
    if (truth(status, "clickDispatched")) {
      ++unproven_clicks;
      print_line("[PC自动登录] 登录点击已发出但没有真实提交证据；本次不计入登录重试次数。");
      // After PC_LOGIN_MAX_UNPROVEN_CLICKS unproven clicks in a row, the next attempt waits
      // PC_LOGIN_FAST_RETRY_SECONDS and the count restarts.
      if (unproven_clicks >= PC_LOGIN_MAX_UNPROVEN_CLICKS) {
        print_line("[PC恢复] 连续3次点击没有真实提交证据；AUTO继续暂停，30秒后重新核验页面。");
        unproven_clicks = 0;
        next_login_check = wall_now() + static_cast<double>(PC_LOGIN_FAST_RETRY_SECONDS);
      }
      return false;
    }
    // Only the first login-page status of a wait is reported, and credentialUnreadable is checked
    // only then.
    if (truth(status, "loginPage") && !waiting_logged) {
      waiting_logged = true;
      if (truth(status, "credentialUnreadable")) throw PCHardLoginError("PC版账号资料无法解密");
      const std::string source = member_text(status, "source");
      if (source == "pc-deep-dom" || source == "pc-keyboard" || source == "pc-saved" || source == "saved") {
        print_line(locate_controls_line(status, source));
      } else {
        print_line("[PC自动登录] 已看到登录页，但没有可用的PC版账号密码。");
      }
    }
    return false;
  }

  // One event from the queue or the socket, folded into diagnostics and session learning.
  // Returns true when the socket was rebound (the next round starts at once).
  bool drain_one_event() {
    std::optional<Json> message;
    // Queued events are taken first, before anything new is read from the socket.
    if (!session.pending.empty()) {
      message = std::move(session.pending.front());
      session.pending.pop_front();
    } else {
      std::string text;
      try {
        text = ws().receive_text();
      } catch (const qiv::platform::WebSocketTimeout&) {
        // A receive timeout just ends this round's draining.
        return false;
      } catch (const std::exception& e) {
        // Other socket errors inside the window rebind and restart the round; outside the window
        // they pass out.
        if (transition_deadline > wall_now()) {
          rebind(std::string(e.what()) + " during transition");
          return true;
        }
        throw;
      }
      if (text.empty()) return false;
      // Empty or unparseable frames, and non-object messages below, are dropped.
      std::optional<Json> decoded = qiv::json::parse_bounded(text, qiv::json::kNoNestingLimit);
      if (!decoded) return false;
      message = std::move(*decoded);
    }
    if (!message->is_object()) return false;
    // The event is moved, never copied: a login request's event holds the password in its
    // body, and it goes no further than the fold and session learning.
    std::vector<Json> one;
    one.push_back(std::move(*message));
    message.reset();
    // The tracker is kept per socket, so a rebind starts a different one.
    auto [key, tracker] = _pc_login_page_tracker(session.ws.get());
    (void)key;
    _pc_collect_login_network_diagnostics(one, *tracker);
    // Only request events feed session learning, with the request URL and its post body.
    if (member_text(one.front(), "method") == "Network.requestWillBeSent") {
      const Json& request = member(member(one.front(), "params"), "request");
      bridge::learn_session(member_text(request, "url"), member_text(request, "postData"));
    }
    return false;
  }

  void run() {
    while (true) {
      throw_if_user_interrupted();
      const double now = wall_now();
      const bool in_transition = transition_deadline > now;
      // in_transition tells the classifier that a submit is still awaiting its result.
      const Json details = pc_login_state_details(ws(), pending(), in_transition);
      const std::string page_state = member_text(details, "state");

      if (page_state == MAINTENANCE_WAIT) throw PCMaintenanceWait("QIV网站仍处于维护状态", details);

      if (page_state == KICK_ACK_REQUIRED) {
        print_line("[PC登录状态] 检测到踢线确认遮罩；先完成站点“重新登入”确认。");
        if (!pc_acknowledge_kick(ws(), pending())) {
          throw PCLoginStateUnknown("#kick_ok_btn 点击后踢线遮罩没有安全消失；保持AUTO暂停");
        }
        last_reported_state = KICK_ACK_REQUIRED;
        // After a kick is acknowledged, the window is cleared, the next submit may happen at once,
        // and the login-page message may print again.
        transition_deadline = 0.0;
        next_login_check = wall_now();
        waiting_logged = false;
        continue;
      }

      if (page_state == LOGIN_PAGE_LOADING) {
        _pc_log_login_page_diagnostics(details, "WAIT_READ_ONLY");
        last_reported_state = std::string(LOGIN_PAGE_LOADING);
        waiting_logged = false;
      }

      if (page_state == LOGIN_PAGE_BROKEN) {
        bool reloaded = false;
        try {
          // The tracker allows one reload; the next broken round returns false and ends with
          // PCLoginStateUnknown.
          reloaded = _pc_reload_broken_login_page_once(ws(), pending(), details);
        } catch (const std::exception& e) {
          _pc_log_login_page_diagnostics(details, "PAGE_RELOAD_FAILED");
          std::throw_with_nested(
              PCLoginStateUnknown("LOGIN_PAGE_BROKEN受控reload失败，AUTO保持暂停：" + std::string(e.what()), details));
        }
        if (reloaded) {
          _pc_log_login_page_diagnostics(details, "PAGE_RELOAD_ONCE");
          print_line("[PC登录页恢复] LOGIN_PAGE_BROKEN；同一target/generation执行唯一一次受控Page.reload，AUTO保持暂停。");
          runner_sleep(0.2);
          continue;
        }
        _pc_log_login_page_diagnostics(details, "PAUSED_BROKEN");
        throw PCLoginStateUnknown("LOGIN_PAGE_BROKEN在一次受控reload后仍未恢复；AUTO保持暂停，等待后续恢复或人工处理。",
                                  details);
      }

      // Only inside the window. If dismissing fails, the round goes on with the classification as
      // read.
      if (in_transition && popup_visible(ws(), pending())) {
        print_line("[PC登录状态] TRANSITIONING：检测到登录后的简易密码确认框；关闭后继续核验真实登录后页面。");
        if (popup_no(ws(), pending())) {
          next_popup_check = wall_now() + 0.8;
          runner_sleep(0.2);
          continue;
        }
      }

      if (page_state == LOGIN_UNKNOWN) {
        const std::string reason = reason_text(details);
        // Outside the window, UNKNOWN ends the wait with an error, worded differently when a
        // submit window has just run out.
        if (!in_transition) {
          if (transition_deadline != 0.0) {
            throw PCLoginStateUnknown("登录过渡期限结束后网页状态仍为 UNKNOWN：" + reason, details);
          }
          throw PCLoginStateUnknown("网页登录状态无法确认：" + reason, details);
        }
        // Inside the window, each new reason is printed once, and the target is re-checked at most
        // once a second.
        const std::string unknown_reason = recovery_peer_text(reason, 120);
        if (last_reported_state != TRANSITIONING) {
          print_line("[PC登录状态] TRANSITIONING：登录提交后的页面/Frame 正在切换；最长等待 " + grace_text() +
                     " 秒；当前=" + unknown_reason + "。");
          last_reported_state = std::string(TRANSITIONING);
          last_unknown_reason = unknown_reason;
        } else if (last_unknown_reason != unknown_reason) {
          print_line("[PC登录状态] TRANSITIONING（暂时 UNKNOWN）：" + unknown_reason + "。");
          last_unknown_reason = unknown_reason;
        }
        if (now >= next_rebind) reverify_target();
        runner_sleep(0.2);
        continue;
      }

      const bool ready = _pc_is_login_page_ready(page_state);
      if (page_state == LOGGED_IN) {
        if (last_reported_state != LOGGED_IN) {
          print_line("[PC登录状态] " + (last_reported_state.empty() ? std::string("初始") : last_reported_state) +
                     " -> LOGGED_IN：已取得明确的登录后网页证据。");
        }
        last_reported_state = std::string(LOGGED_IN);
        transition_deadline = 0.0;
      } else if (ready) {
        if (in_transition) {
          if (last_reported_state != TRANSITIONING) {
            print_line("[PC登录状态] LOGGED_OUT -> TRANSITIONING：真实登录请求已提交，等待页面离开登录页。");
            last_reported_state = std::string(TRANSITIONING);
          }
        } else {
          // A window that ended with the login page still ready counts as one rejected submit.
          if (transition_deadline != 0.0) {
            failed_attempt();
          } else if (last_reported_state != LOGGED_OUT && last_reported_state != LOGIN_PAGE_READY &&
                     last_reported_state != KICK_ACK_REQUIRED) {
            print_line("[PC登录状态] 初始 -> LOGIN_PAGE_READY：登录页已稳定且真实控件可交互。");
          }
          last_reported_state = std::string(LOGIN_PAGE_READY);
          _pc_log_login_page_diagnostics(details, "SUBMIT_ONCE");
        }
      }

      // Submits only on a ready login page, outside the window, once next_login_check has passed.
      if (ready && !in_transition && now >= next_login_check) {
        if (submit(now)) continue;
      }

      // While logged in, the pop-up is looked for at most every 0.8 s and dismissed.
      if (page_state == LOGGED_IN && now >= next_popup_check && popup_visible(ws(), pending())) {
        popup_no(ws(), pending());
        next_popup_check = now + 0.8;
      }

      if (drain_one_event()) continue;

      // Logged in alone is not enough: the site session learned from the requests must be complete
      // too.
      if (page_state == LOGGED_IN && bridge::site_session().complete()) return;
    }
  }
};

}  // namespace

void pc_wait_for_session_events(PageSession& session, std::optional<double> /*timeout_sec*/, Json* retry_state) {
  Json own = pc_new_login_retry_state();
  // Without a caller's record, the counters live only for this wait.
  Json& record = retry_state ? *retry_state : own;
  // A non-object record is replaced, and missing counters start at 0 and false; existing values
  // are kept.
  if (!record.is_object()) record = Json::object();
  if (!record.contains("real_attempts")) record["real_attempts"] = 0;
  if (!record.contains("long_mode")) record["long_mode"] = false;
  LoginWait wait{session, record};
  wait.run();
}

bool _pc_reload_broken_login_page_once(WebSocket& ws, PendingEventQueue* pending, const Json& details) {
  if (!details.is_object() || member_text(details, "state") != LOGIN_PAGE_BROKEN ||
      member_text(details, "authentication_proof") == AUTHENTICATED_DATA_OK) {
    return false;
  }
  auto [key, tracker] = _pc_login_page_tracker(&ws);
  (void)key;
  // The tracker for this socket allows one reload. Before it runs, the loading clock is restarted
  // and any recorded network failure is cleared.
  if (tracker->reload_done) return false;
  tracker->reload_done = true;
  tracker->reload_at = pc_monotonic_seconds();
  tracker->loading_started_at = tracker->reload_at;
  tracker->network_failure = false;
  tracker->network_error_text.clear();
  bridge::cdp_call(ws, "Page.reload", Json{{"ignoreCache", false}}, pending, 8);
  return true;
}

}  // namespace qiv_pc_mobile_runner
