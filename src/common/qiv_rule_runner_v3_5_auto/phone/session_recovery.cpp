/*
 * Recovers the phone page and its site session after a failure. recover_browser_session snapshots
 * the learned session, closes the old socket, and loops through rounds: connect, try to reuse the
 * snapshot by live-list reads, and otherwise reset, navigate home, wait for session events and run
 * the health check. Between rounds it waits a fast and later a slow interval, counted from each
 * round's start; when ADB was lost, it polls the device so that a reconnected phone starts the
 * next round at once. It returns only a connected page, and a non-std exception ends the loop
 * after that round's page is closed.
 */
#include "qiv_rule_runner_v3_5_auto/phone/session_recovery.hpp"

#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>

#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_5_auto/browser_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/error_kind.hpp"
#include "qiv_rule_runner_v3_5_auto/page_session.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/adb_bridge.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/session_wait.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "qiv_single_bet_test_v1_5/protocol_bodies.hpp"
#include "util/clock.hpp"
#include "util/console_io.hpp"
#include "util/user_interrupt.hpp"
#include "util/console_text.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {

using qiv::Json;
using qiv::platform::WebSocket;
using qiv_single_bet_test_v1_5::PendingEventQueue;

namespace {

void close_quietly(WebSocket* ws) {
  if (!ws) return;
  try {
    ws->close();
  } catch (...) {
  }
}

// "Kind: one-line text" of the error in flight; UserInterrupt is not caught here.
std::string current_error_line(std::size_t limit) {
  try {
    // Rethrows the exception being handled, so it must be called inside a catch block; a non-std
    // exception passes on to the caller.
    throw;
  } catch (const std::exception& e) {
    return kind_name(e) + ": " + one_line_error(e.what(), limit);
  }
}

double seconds_since(qiv::Clock::SteadyTime start) {
  return std::chrono::duration<double>(qiv::default_clock().monotonic() - start).count();
}

}  // namespace

std::string one_line_error(std::string_view text, std::size_t limit) {
  std::string flat(text);
  // Line breaks become spaces before the text is cut to limit, so the message stays on one console
  // line.
  for (char& c : flat)
    if (c == '\r' || c == '\n') c = ' ';
  return qiv::console_safe(qiv::text::slice(flat, 0, static_cast<long long>(limit)));
}

void phone_interruptible_sleep(double seconds) { qiv::interruptible_sleep(seconds); }

int recovery_pause_seconds(int interval, double elapsed_seconds) {
  const double rest = static_cast<double>(interval) - elapsed_seconds;
  // trunc rounds toward zero and anything under 1 becomes 1; for example, interval 10 gives 6
  // after 3.7 s, and gives 1 after 9.5 s or 12 s.
  const long long whole = static_cast<long long>(std::trunc(rest));
  return whole < 1 ? 1 : static_cast<int>(whole);
}

bool reply_is_game_list(std::string_view reply) { return qiv_rule_runner_v3_3::game_list_reply_fault(reply).empty(); }

bool _try_reuse_previous_session(WebSocket& ws, PendingEventQueue* pending, const Json& snap) {
  if (!_session_snapshot_complete(snap)) return false;
  // An incomplete snapshot, or a page no longer on the site, skips reuse without restoring
  // anything.
  if (!_page_is_qiv().get()(ws, pending)) return false;
  // Written back before the reads and left in place when reuse fails; recover_browser_session then
  // resets it.
  _restore_session_snapshot(snap);
  std::string last_error;
  for (int read = 1; read <= REUSE_READS; ++read) {
    try {
      const std::string reply = qiv_single_bet_test_v1_5::page_fetch(
          ws, pending, qiv_single_bet_test_v1_5::live_list_body(), REUSE_READ_TIMEOUT_SECONDS);
      // Only a real game list proves the old session; a logged-out or error page
      // answered with status 200 is a failed read.
      const std::string fault = qiv_rule_runner_v3_3::game_list_reply_fault(reply);
      if (fault.empty()) {
        std::cout << "[自动登录] ✅ Chrome连接已恢复，原 QIV 登录会话仍有效；无需刷新/重新登录。" << std::endl;
        return true;
      }
      last_error = "GameListReplyFault: " + one_line_error(fault, 120);
    } catch (const std::exception&) {
      last_error = current_error_line(120);
    }
    // No pause follows the last read, so the failure is reported at once.
    if (read < REUSE_READS) {
      std::cout << "[自动登录] 原会话读取暂时失败，原地重试 " << read << "/3……" << std::endl;
      phone_interruptible_sleep(REUSE_READ_GAP_SECONDS);
    }
  }
  std::cout << "[自动登录] 原会话连续读取失败，才进入重新恢复：" << last_error << std::endl;
  return false;
}

bool _adb_ready_stable() {
  if (_adb_device_ready()) return true;
  // A second look 0.6 s later keeps a single missed get-state from counting as a lost device.
  phone_interruptible_sleep(0.6);
  return _adb_device_ready();
}

void _wait_recovery_interval(double seconds, bool adb_was_missing) {
  const double whole = std::max(1.0, std::trunc(seconds));
  if (!adb_was_missing) {
    phone_interruptible_sleep(whole);
    return;
  }
  // With ADB missing, the wait is cut into slices of 0.2 to 3 s with a device check after each, so
  // 10 s runs about 3, 3, 3 and 1 s, ending early once the phone is back.
  const auto deadline = qiv::default_clock().monotonic() +
                        std::chrono::duration_cast<qiv::Clock::SteadyTime::duration>(std::chrono::duration<double>(whole));
  while (qiv::default_clock().monotonic() < deadline) {
    const double left = std::chrono::duration<double>(deadline - qiv::default_clock().monotonic()).count();
    phone_interruptible_sleep(std::clamp(left, 0.2, 3.0));
    if (_adb_ready_stable()) {
      std::cout << "[自动登录] ✅ 已重新检测到手机 ADB，立即开始恢复，不等待剩余倒计时。" << std::endl;
      return;
    }
  }
}

void _normal_page_check(WebSocket& ws, PendingEventQueue* pending) {
  std::string url;
  try {
    url = _page_url().get()(ws, pending);
  } catch (const std::exception& e) {
    throw BrowserRecoveryNeeded(std::string("无法读取手机 Chrome 页面：") + e.what());
  }
  // Both a failed URL read and a URL whose host is not the site's become BrowserRecoveryNeeded.
  if (!url_is_site(url)) throw BrowserRecoveryNeeded("手机 Chrome 已离开 QIV 网站");
}

PhonePage recover_browser_session(WebSocket* old_ws, const std::string& reason) {
  // Taken once, before anything is closed or reset, so every round can still try the original
  // session even after an earlier round called _reset_learned_session.
  const Json previous_session = _session_snapshot();
  close_quietly(old_ws);
  std::cout << "[自动登录] 检测到：" << qiv::console_safe(reason) << std::endl;
  std::cout << "[自动登录] 前 " << AUTO_LOGIN_FAST_ATTEMPTS << " 轮每 " << AUTO_LOGIN_FAST_INTERVAL
            << " 秒恢复一次；仍失败后改为每 " << AUTO_LOGIN_SLOW_INTERVAL << " 秒一次。" << std::endl;
  bool slow_announced = false;
  for (int attempt = 1;; ++attempt) {
    const auto attempt_start = qiv::default_clock().monotonic();
    bool adb_missing_this_round = false;
    std::optional<PhonePage> page;
    try {
      page = _connect_page();
      if (_try_reuse_previous_session(*page->ws, &page->pending, previous_session)) return std::move(*page);
      // Reuse failed, so the restored old values are cleared before navigating and waiting for
      // fresh session events.
      _reset_learned_session();
      _navigate_or_reload_qiv(*page->ws, &page->pending);
      if (_wait_for_session_events(*page->ws, &page->pending, AUTO_LOGIN_SESSION_WAIT) &&
          _session_health_check(*page->ws, &page->pending)) {
        std::cout << "[自动登录] ✅ QIV 登录会话已恢复，自动继续监控。" << std::endl;
        return std::move(*page);
      }
      std::cout << "[自动登录] 第 " << attempt << " 轮仍未恢复。" << std::endl;
    } catch (const std::exception&) {
      std::cout << "[自动登录] 第 " << attempt << " 轮失败：" << current_error_line(220) << std::endl;
      if (page) close_quietly(page->ws.get());
      page.reset();
      // Only rounds that threw check ADB; a round that simply did not recover waits the plain
      // interval.
      adb_missing_this_round = !_adb_ready_stable();
      if (adb_missing_this_round)
        std::cout << "[自动登录] 当前确认是 ADB/USB 层未连接；手机重新连上并允许调试后会立即继续恢复。" << std::endl;
    } catch (...) {
      // The user interrupt (or any other kind): the round's page is closed first.
      if (page) close_quietly(page->ws.get());
      throw;
    }
    // A round that ran without error but did not recover still holds an open page, which is closed
    // here before the wait.
    if (page) close_quietly(page->ws.get());
    int interval = AUTO_LOGIN_FAST_INTERVAL;
    // The comparison is >=, so the round numbered AUTO_LOGIN_FAST_ATTEMPTS is already followed by
    // the slow interval.
    if (attempt >= AUTO_LOGIN_FAST_ATTEMPTS) {
      interval = AUTO_LOGIN_SLOW_INTERVAL;
      if (!slow_announced) {
        slow_announced = true;
        std::cout << "[自动登录] 连续 " << AUTO_LOGIN_FAST_ATTEMPTS << " 轮没有恢复，现在改为每 "
                  << AUTO_LOGIN_SLOW_INTERVAL << " 秒恢复一次。" << std::endl;
      }
    }
    const int pause = recovery_pause_seconds(interval, seconds_since(attempt_start));
    std::cout << "[自动登录] " << pause << " 秒后再试；Ctrl+C 可停止。" << std::endl;
    _wait_recovery_interval(pause, adb_missing_this_round);
  }
}

}  // namespace qiv_rule_runner_v3_5_auto
