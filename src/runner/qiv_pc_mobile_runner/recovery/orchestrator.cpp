/*
 * Drives one AUTO recovery call as a loop of rounds: each round asks the session-recovery slot for
 * a bound page, reconciles interrupted attempts, verifies the execution gate, and returns the page
 * only after both. Each known failure kind closes the socket that round obtained, takes its own
 * action and waits, then loops again. A hard login error is the exception: it leaves the loop
 * through the manual-login path. RecoveryEpisode holds the per-call state: the old socket for the
 * next round, the run of repeated unknown states, the one controlled reload and the
 * target-recovery attempt count.
 */
#include "qiv_pc_mobile_runner/recovery/orchestrator.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/page_state/login_state.hpp"
#include "qiv_pc_mobile_runner/recovery/recovery_lines.hpp"
#include "qiv_pc_mobile_runner/recovery/recovery_slots.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_pc_mobile_runner/target_recovery.hpp"
#include "util/clock.hpp"

namespace qiv_pc_mobile_runner {

namespace {

using namespace recovery_lines;
using qiv_pc_chrome_identity::ChromeIdentityError;

// Seconds on the default clock's monotonic time, so a test clock drives the unknown-state duration
// and the reload cooldown.
double monotonic_seconds() {
  return std::chrono::duration<double>(qiv::default_clock().monotonic().time_since_epoch()).count();
}

// One decimal place through snprintf, e.g. 12.04 gives "12.0".
std::string one_decimal(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

// Settles the ledger's interrupted submit records on the recovered page; a line is printed only
// when at least one record was handled.
void reconcile_in_flight(PageSession& session, Json& state) {
  const int settled = recovery_slots().reconcile_incomplete_attempts.get()(*session.ws, &session.pending, state);
  if (settled != 0) print_line("[崩溃恢复核对] 已处理 " + std::to_string(settled) + " 条提交中断记录。");
}

// The boolean result is not read here; only a throw from the gate check stops the round and
// reaches run's catch clauses.
void verify_gate(PageSession& session, Json& state) {
  recovery_slots().verify_target_recovery_before_gate_open.get()(*session.ws, &session.pending, state);
}

// One call's recovery episode.
class RecoveryEpisode {
 public:
  // old_ws goes to the first round's session recovery; each handler that loops clears it, so later
  // rounds start without the old socket.
  RecoveryEpisode(std::shared_ptr<PageSocket> old_ws, Json& state, std::string reason, double retry_seconds)
      : current_ws_(std::move(old_ws)), state_(state), reason_(std::move(reason)), retry_seconds_(retry_seconds) {}

  // Loops without limit; the success line prints only after reconciliation and the gate check both
  // pass on the same socket. Error kinds not caught here leave run.
  PageSession run() {
    for (;;) {
      std::shared_ptr<PageSocket> round_ws;  // the socket this round obtained
      try {
        PageSession session = recovery_slots().recover_pc_session.get()(current_ws_, reason_);
        // Recorded before the checks so a throw from reconciliation or the gate check still lets
        // the catch clause close this round's socket; a throw inside recover_pc_session leaves it
        // empty.
        round_ws = session.ws;
        reconcile_in_flight(session, state_);
        verify_gate(session, state_);
        print_line("[PC恢复] ✅ 会话恢复，继续AUTO。");
        return session;
      } catch (const PCMaintenanceWait& e) {
        drop(round_ws);
        on_maintenance(e);
      } catch (const PCHardLoginError& e) {
        drop(round_ws);
        // The only catch that returns: the manual-login wait supplies the page, and anything it
        // throws leaves run.
        return on_hard_login_error(e);
      } catch (const PCPageTargetHealthError& e) {
        drop(round_ws);
        on_target_health(e);
      } catch (const PCPageTargetGateClosed& e) {
        drop(round_ws);
        on_gate_closed(e);
      } catch (const PCLoginStateUnknown& e) {
        drop(round_ws);
        on_unknown(e);
      } catch (const ChromeIdentityError& e) {
        drop(round_ws);
        on_identity(e);
      }
    }
  }

 private:
  static void drop(const std::shared_ptr<PageSocket>& ws) { close_page_socket_quietly(ws.get()); }

  void on_maintenance(const PCMaintenanceWait& e) {
    // The old socket is released before the maintenance wait. Afterwards the unknown-state run
    // restarts, so a later unknown state counts from round one; unknown_reload_done_ is kept, so a
    // spent reload stays spent.
    current_ws_.reset();
    recovery_slots().pc_wait_for_website_maintenance.get()(e.details());
    unknown_reason_.reset();
    unknown_started_at_.reset();
    unknown_round_ = 0;
  }

  PageSession on_hard_login_error(const PCHardLoginError& e) {
    // The manual path connects its own page, which no round of run has checked, so reconciliation
    // and the gate check are repeated on it.
    PageSession session = recovery_slots().pc_wait_for_manual_login_after_hard_error.get()(e.what());
    reconcile_in_flight(session, state_);
    verify_gate(session, state_);
    print_line("[PC恢复] ✅ 人工登录恢复并完成安全核对，继续AUTO。");
    return session;
  }

  void on_target_health(const PCPageTargetHealthError& e) {
    // The old socket's target is invalidated while the pointer is still held; after reset() there
    // is nothing left to pass.
    invalidate_bound_page_target(current_ws_.get());
    current_ws_.reset();
    print_line("[Target恢复] TARGET_RECOVERY_REQUIRED；AUTO保持暂停，EXECUTION_GATE=CLOSED；由Runner单一owner执行Browser CDP恢复：" +
               error_head(e, 180));
    // Grows across consecutive failed target recoveries and sets the retry delay through
    // _target_recovery_delay; it returns to 0 only after a recovery returns a result.
    ++target_recovery_attempt_;
    Json result;
    try {
      result = recovery_slots().recover_missing_page_target.get()();
    } catch (const PCPageTargetAmbiguous& ambiguous) {
      // An ambiguous target is not recreated: the episode waits this attempt's delay and returns
      // to run, whose next round binds afresh.
      const int delay = _target_recovery_delay(target_recovery_attempt_);
      print_line("[Target恢复] AMBIGUOUS，禁止Target.createTarget；EXECUTION_GATE=CLOSED：" +
                 safe_head(ambiguous.what(), 180) + "；" + std::to_string(delay) + "秒后复核。");
      runner_sleep(delay);
      return;
    } catch (const PCPageTargetHealthError& failed) {
      const int delay = _target_recovery_delay(target_recovery_attempt_);
      print_line("[Target恢复] TARGET_RECREATE_FAILED；EXECUTION_GATE=CLOSED，不重启Chrome：" + error_head(failed, 180) +
                 "；" + std::to_string(delay) + "秒后重试。");
      runner_sleep(delay);
      return;
    } catch (const ChromeIdentityError& identity) {
      // A foreign or unproven browser is waited out here as in every other round.
      on_identity(identity);
      return;
    }
    // Only a JSON true counts as created; a missing member or any other value is reported as
    // safe-rebind.
    const bool created = qiv::json::member(result, "created") == true;
    print_line("[Target恢复] Browser identity复核通过；target=" +
               safe_head(qiv::json::text_of(qiv::json::member(result, "target_id")), 40) +
               "；action=" + (created ? "created" : "safe-rebind") + "；继续登录与执行门复核。");
    target_recovery_attempt_ = 0;
  }

  // The same target invalidation as a health error, but without target recovery: the episode waits
  // retry_seconds_ and the next round checks again.
  void on_gate_closed(const PCPageTargetGateClosed& e) {
    invalidate_bound_page_target(current_ws_.get());
    current_ws_.reset();
    print_line("[Target恢复] EXECUTION_GATE=CLOSED：" + safe_head(e.what(), 200) + "；" + seconds_text(retry_seconds_) +
               "秒后重新复核。");
    runner_sleep(retry_seconds_);
  }

  // Tracks a run of identical unknown states by signature. The signature is the details' reason,
  // else the message, else "unknown", cut to 160 characters. A different signature restarts the
  // run at the current time. Example: three rounds with the same reason give unknown_round_ 1, 2,
  // 3; at 3, if the state is LOGIN_UNKNOWN, the reload becomes due.
  void on_unknown(const PCLoginStateUnknown& e) {
    current_ws_.reset();
    const double now = monotonic_seconds();
    // Details that are not an object are read as an empty object, so each member lookup below
    // finds nothing.
    const Json details = e.details().is_object() ? e.details() : Json::object();
    std::string signature = qiv::json::text_of(qiv::json::member(details, "reason"));
    if (signature.empty()) signature = e.what();
    if (signature.empty()) signature = "unknown";
    signature = qiv::text::slice(signature, 0, 160);
    if (!unknown_reason_ || *unknown_reason_ != signature) {
      unknown_reason_ = signature;
      unknown_started_at_ = now;
      unknown_round_ = 0;
    }
    ++unknown_round_;
    // Clamped at zero, so a clock moved backwards prints 0.0 rather than a negative span.
    const double elapsed = std::max(0.0, now - *unknown_started_at_);
    const Json& evidence_value = qiv::json::member(details, "evidence");
    const Json evidence = evidence_value.is_object() ? evidence_value : Json::object();
    print_line("[PC恢复] UNKNOWN持续 " + one_decimal(elapsed) + "秒，第" + std::to_string(unknown_round_) +
               "轮；Chrome identity=OK；target重新绑定=OK；login evidence：login_controls=" +
               truth_of(evidence, "login_controls") + "，authenticated_group_A=" +
               truth_of(evidence, "authenticated_group_A") + "，authenticated_group_B=" +
               truth_of(evidence, "authenticated_group_B") + "。");
    // Four conditions must all hold: the state is exactly LOGIN_UNKNOWN, this signature has
    // reached PC_UNKNOWN_RELOAD_ROUNDS rounds, no reload has been done in this call, and the
    // cooldown has passed since the last reload.
    const bool due = qiv::json::member(details, "state") == LOGIN_UNKNOWN &&
                     unknown_round_ >= PC_UNKNOWN_RELOAD_ROUNDS && !unknown_reload_done_ &&
                     (!last_unknown_reload_at_ || now - *last_unknown_reload_at_ >= PC_UNKNOWN_RELOAD_COOLDOWN_SECONDS);
    // The reload happens before the wait, so the next round's full checks see the reloaded page.
    if (due) controlled_reload(now);
    print_line("[PC恢复] 登录状态尚未安全恢复，AUTO继续暂停：" + error_head(e, 180));
    wait_retry();
  }

  // Marks the reload done and stamps its time before the call, so a reload that throws is not
  // attempted again in this call. Only std::exception failures are caught and printed; anything
  // else leaves the episode.
  void controlled_reload(double now) {
    unknown_reload_done_ = true;
    last_unknown_reload_at_ = now;
    print_line(
        "[PC恢复] 连续相同 UNKNOWN 已达3轮；执行一次受控 Page.reload，AUTO继续暂停，reload后仍需重新证明LOGGED_IN。");
    try {
      const Json result = recovery_slots().pc_controlled_reload_after_unknown.get()();
      std::string reload_state = qiv::json::text_of(qiv::json::member(result, "state"));
      // A reply without a state is shown as LOGIN_UNKNOWN.
      if (reload_state.empty()) reload_state = LOGIN_UNKNOWN;
      const Json& evidence_value = qiv::json::member(result, "evidence");
      const Json evidence = evidence_value.is_object() ? evidence_value : Json::object();
      print_line("[PC恢复] 受控reload复核：ready=" + truth_of(result, "reload_ready") + "，state=" +
                 safe_head(reload_state, 80) + "，authenticated_group_A=" + truth_of(evidence, "authenticated_group_A") +
                 "，authenticated_group_B=" + truth_of(evidence, "authenticated_group_B") +
                 "；下一轮仍按完整身份、target、DOM和健康检查流程确认。");
    } catch (const std::exception& failed) {
      print_line("[PC恢复] 受控 Page.reload 未完成；AUTO保持暂停：" + error_head(failed, 160));
    }
  }

  void on_identity(const ChromeIdentityError& e) {
    current_ws_.reset();
    print_line("[PC恢复] Chrome身份尚未安全恢复，AUTO继续暂停：" + error_head(e, 180));
    wait_retry();
  }

  // The shared pause of the unknown-state and identity paths; the next round repeats identity,
  // target and login checks from the start.
  void wait_retry() {
    print_line("[PC恢复] " + seconds_text(retry_seconds_) + " 秒后重新核验9333身份、target和网页登录状态。");
    runner_sleep(retry_seconds_);
  }

  std::shared_ptr<PageSocket> current_ws_;
  Json& state_;
  std::string reason_;
  double retry_seconds_;
  // Signature and start time of the current run of identical unknown states; both stay empty until
  // the first unknown round and are cleared again by a maintenance episode.
  std::optional<std::string> unknown_reason_;
  std::optional<double> unknown_started_at_;
  int unknown_round_ = 0;
  // Set by the first controlled reload and never cleared, so a call makes at most one reload.
  bool unknown_reload_done_ = false;
  std::optional<double> last_unknown_reload_at_;
  long long target_recovery_attempt_ = 0;
};

}  // namespace

// A new episode for each call, so unknown-state runs, the reload and attempt counts never carry
// over from one call to the next.
PageSession recover_pc_auto_session(std::shared_ptr<PageSocket> old_ws, Json& state, const std::string& reason,
                                    double retry_seconds) {
  return RecoveryEpisode(std::move(old_ws), state, reason, retry_seconds).run();
}

}  // namespace qiv_pc_mobile_runner
