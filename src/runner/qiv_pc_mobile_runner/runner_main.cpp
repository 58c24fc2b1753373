/*
 * Runs the runner's start-up and then its endless AUTO loop. runner_main takes the lock first,
 * waits for cloud authorization, then loads the verified markets, the rules and the state before
 * handing them to AutoLoop. AutoLoop owns the bound page session and repeats passes through
 * guarded_pass. guarded_pass sends each kind of failure to a session recovery, to the data-channel
 * handler, to a logged retry, or to a stop when the cloud refuses the account. Most steps are
 * reached through runner_slots(), so tests can swap them.
 */
#include "qiv_pc_mobile_runner/runner_main.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "qiv_api_auth/errors.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_pc_mobile_runner/cloud_wait.hpp"
#include "qiv_pc_mobile_runner/engine_hooks.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/exit_protocol.hpp"
#include "qiv_pc_mobile_runner/loop_routing.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/runner_lock.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_rule_runner_v3_3/cross_phase.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/sequence_monitor.hpp"
#include "qiv_rule_runner_v3_5_auto/browser_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "qiv_rule_runner_v3_5_auto/eastern_time.hpp"
#include "qiv_rule_runner_v3_5_auto/halftime_scores.hpp"
#include "qiv_rule_runner_v3_5_auto/live_initial_totals.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_reload.hpp"
#include "qiv_version/version.hpp"
#include "util/clock.hpp"
#include "util/console_text.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {

namespace engine = qiv_rule_runner_v3_5_auto;
namespace base = qiv_rule_runner_v3_3;
using qiv::console_safe;

namespace {

void print_banner() {
  const std::string rule(100, '=');
  print_line(rule);
  print_line("QIV PC手机模式 AUTO v" + std::string(qiv_version::DISPLAY_VERSION));
  print_line(rule);
  print_line("✅ 使用电脑上的 Google Chrome 手机模式运行；不使用手机、不使用 ADB、不使用桌面控件浏览器。");
  print_line("✅ PC版规则、账号、状态只使用当前 PC版目录。");
  print_line("✅ 登录成功判定：DOM/页面文字/浏览器实际画面均确认登录页消失 + 盘口健康检查通过。");
  print_line("⚠ PC版与手机版使用不同账号时可以同时运行。");
}

// Keeps the first 16 characters of the ISO text, which are the date plus hours and minutes. It
// then overwrites index 10, the date/time separator, with a space.
std::string eastern_minutes(const engine::EasternDateTime& t) {
  std::string text = t.isoformat().substr(0, 16);
  if (text.size() > 10) text[10] = ' ';
  return text;
}

// An unset variable reads as an empty string, so callers never handle a null pointer.
std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The cloud refused the account: the runner ends with API_AUTH_BLOCK.
void refuse_cloud_account(const qiv_api_auth::QivApiError& e, const std::string& tail) {
  set_runner_exit_reason(API_AUTH_BLOCK);
  print_line("[QIV API禁止] " + console_safe(e.code()) + "：" + console_safe(e.message()) + tail);
}

// Errors from close are swallowed so that the destructor, which calls this, never throws.
void close_quietly(const std::shared_ptr<PageSocket>& ws) {
  if (!ws) return;
  try {
    ws->close();
  } catch (const std::exception&) {
  }
}

// The loop of main and its state.
class AutoLoop {
 public:
  AutoLoop(std::function<RequireSavedFn> require_saved, Json verified, Json state)
      : require_saved_(std::move(require_saved)), verified_(std::move(verified)), state_(std::move(state)) {}

  // Closing here covers every way out of run, including exceptions that pass through it.
  ~AutoLoop() { close_quietly(session_.ws); }

  // Returns when the cloud refused the account in a re-check; handler failures and the
  // user interrupt pass through.
  void run(engine::RuleReloadKeeper& keeper) {
    // Starting the clock now means the first cloud recheck waits a full interval after the
    // start-up authorization.
    last_api_check_ = qiv::default_clock().monotonic();
    // session_.ws is still null here; this first recovery binds the page.
    recover("AUTO启动，正在连接 PC Chrome 手机模式");
    print_line("[运行] 每 " + std::to_string(base::POLL_SECONDS) + " 秒检查一次；规则保存后自动热加载。");
    fetch_failures_ = 0;
    for (;;) {
      switch (guarded_pass(keeper)) {
        case After::Stop:
          return;
        case After::NextPassAtOnce:
          continue;
        case After::Sleep:
          runner_sleep(base::POLL_SECONDS);
      }
    }
  }

 private:
  enum class After { Sleep, NextPassAtOnce, Stop };

  void recover(const std::string& reason) {
    // The old socket goes to the recovery, and the whole session, socket and pending queue, is
    // replaced by what it returns.
    session_ = runner_slots().recover_pc_auto_session.get()(session_.ws, state_, reason);
  }

  // Resets what belonged to the old page. Setting last_pre_ to zero makes the next prematch_read
  // run at once, because the current unix time minus zero is far above any poll period.
  void after_recovery() {
    fetch_failures_ = 0;
    last_pre_ = 0.0;
    pre_games_.clear();
  }

  // The cloud refusal and BrowserRecoveryNeeded handlers are tried before the generic
  // std::exception branch. Anything that is not a std::exception, such as the user interrupt
  // passed on by run, leaves through here.
  After guarded_pass(engine::RuleReloadKeeper& keeper) {
    try {
      pass(keeper);
      return After::Sleep;
    } catch (const qiv_api_auth::QivApiError& e) {
      refuse_cloud_account(e, "；AUTO已停止业务执行，用户数据保持不变。");
      return After::Stop;
    } catch (const engine::BrowserRecoveryNeeded& e) {
      recover(e.what());
      after_recovery();
      return After::NextPassAtOnce;
    } catch (const std::exception& e) {
      const std::string line = "[循环异常] " + error_kind_name(e) + ": " + console_safe(e.what());
      // Consecutive data-channel failures are counted. The handler receives that count and may
      // return a replacement session, which always replaces the current one.
      if (pc_is_data_channel_error(e)) {
        ++fetch_failures_;
        print_line(line);
        DataChannelOutcome outcome =
            runner_slots().handle_pc_data_channel_failure.get()(session_, state_, e, fetch_failures_);
        session_ = std::move(outcome.session);
        if (outcome.recovered) after_recovery();
        return After::NextPassAtOnce;
      }
      // Only failures that pc_loop_recovery_reason names get a recovery. Everything else falls
      // through to a logged line and the normal sleep.
      if (auto reason = pc_loop_recovery_reason(e)) {
        print_line("[PC状态] 浏览器关键调用失效，暂停AUTO并进入恢复：" + *reason);
        recover(*reason);
        after_recovery();
        return After::NextPassAtOnce;
      }
      print_line(line);
      // An unrelated error breaks the run of consecutive data-channel failures, so the counter
      // starts over.
      fetch_failures_ = 0;
      return After::Sleep;
    }
  }

  // Rechecks the cloud at most once per AUTH_RECHECK_INTERVAL_SECONDS on the steady clock. A
  // transient error waits until authorization returns. Any other QivApiError propagates to
  // guarded_pass, which stops the loop. The timestamp moves only after the check or the wait has
  // finished.
  void cloud_recheck() {
    auto& clock = qiv::default_clock();
    if (clock.monotonic() - last_api_check_ < std::chrono::seconds(AUTH_RECHECK_INTERVAL_SECONDS)) return;
    try {
      require_saved_();
    } catch (const qiv_api_auth::QivApiError& e) {
      if (!qiv_api_auth::is_transient_auth_error(e)) throw;
      wait_for_api_authorization(require_saved_, e);
    }
    last_api_check_ = clock.monotonic();
  }

  // Reads pre-match games only when a rule needs them, and at most once per PREMATCH_POLL_SECONDS
  // of wall-clock time. On an ordinary failure last_pre_ is not advanced, so the next pass tries
  // again and the older pre_games_ stay in use.
  void prematch_read(const Json& valid) {
    if (!rules_need_prematch(valid)) return;
    if (qiv::default_clock().unix_seconds() - last_pre_ < engine::PREMATCH_POLL_SECONDS) return;
    try {
      pre_games_ = base::fetch_prematch_games(*session_.ws, &session_.pending);
      last_pre_ = qiv::default_clock().unix_seconds();
      runner_slots().capture_unstarted_scope_snapshots.get()(state_, pre_games_, valid);
      base::snapshot_cross_phase(state_, pre_games_, valid);
      engine::observe_prematch_for_live_initial_totals(pre_games_, valid);
    } catch (const engine::BrowserRecoveryNeeded&) {
      throw;
    } catch (const PCPageTargetHealthError&) {
      throw;  // a stale or lost page target: recovered like any other pass failure
    } catch (const std::exception& e) {
      print_line("[赛前读取异常] " + console_safe(e.what()));
    }
  }

  // Order matters. The cloud recheck and the rule reload come first. The page check and the
  // consuming of the browser recovery request run before any read. Snapshots are captured from the
  // fresh live list before the engine cycle runs, and the monitors run last on the games the cycle
  // has updated in place.
  void pass(engine::RuleReloadKeeper& keeper) {
    auto& slots = runner_slots();
    cloud_recheck();
    verified_ = slots.load_verified.get()();
    // Clearing the warned set on reload lets monitor-only notices print again for the new rules.
    if (keeper.pass(verified_).reloaded) warned_.clear();
    if (!session_.ws) throw PCPageTargetMissing("没有已绑定的PC页面连接。");
    slots.pc_normal_page_check.get()(*session_.ws, &session_.pending);
    slots.pc_consume_browser_recovery_request.get()();
    const Json valid = keeper.valid_rules();
    // With no valid rules there is no live read and no cycle; the pass only keeps the cloud and
    // page checks going.
    if (valid.empty()) {
      fetch_failures_ = 0;
      return;
    }
    auto live = slots.fetch_live_games_with_raw.get()(*session_.ws, &session_.pending);
    engine::capture_halftime_score_snapshots(state_, engine::halftime_score_games_from_raw(live.raw));
    engine::capture_live_initial_total_snapshots(state_, live.games, valid);
    engine::attach_live_initial_total_snapshots(state_, live.games);
    // Reached only after a successful live read, so the count stays consecutive.
    fetch_failures_ = 0;
    prematch_read(valid);
    for (const auto& rule : valid)
      if (rule.is_object() && rule.value("phase", Json()) == "live")
        slots.diagnose_live_rule.get()(rule, live.games, live.raw, state_);
    run_pc_auto_rule_cycle(*session_.ws, &session_.pending, state_, valid, live.games, pre_games_, verified_,
                           &warned_);
    base::monitor_cross_phase(state_, live.games, valid);
    base::monitor_sequence(state_, live.games, valid);
  }

  std::function<RequireSavedFn> require_saved_;
  Json verified_;
  Json state_;
  PageSession session_;
  WarnedSet warned_;
  qiv::Clock::SteadyTime last_api_check_{};
  double last_pre_ = 0.0;
  std::vector<GameRecord> pre_games_;
  int fetch_failures_ = 0;
};

}  // namespace

// True when any object rule has phase "prematch" or "cross_phase", has
// scope.unstarted_at_activation equal to true, or needs a live initial total. Non-object entries
// are skipped, so an empty list gives false.
bool rules_need_prematch(const Json& rules) {
  for (const auto& rule : rules) {
    if (!rule.is_object()) continue;
    const Json phase = rule.value("phase", Json());
    if (phase == "prematch" || phase == "cross_phase") return true;
    auto scope = rule.find("scope");
    if (scope != rule.end() && scope->is_object() && scope->value("unstarted_at_activation", Json()) == true)
      return true;
    if (engine::rule_requires_live_initial_total(rule)) return true;
  }
  return false;
}

Json run_pc_auto_rule_cycle(WebSocket& ws, PendingEventQueue* pending, Json& state, const Json& rules,
                            std::vector<GameRecord>& live_games, const std::vector<GameRecord>& prematch_games,
                            const Json& verified, WarnedSet* warned) {
  // The generation check runs first. A socket from an older page target fails there, before the
  // gate is even looked at.
  require_current_page_target_generation(&ws);
  if (_target_gate_pending_for(&ws))
    throw PCPageTargetGateClosed("新Page target尚未完成登录、未完成下注核对或两次盘口健康检查。");
  return runner_slots().run_engine_auto_cycle.get()(ws, pending, state, rules, live_games, prematch_games, verified,
                                                     warned);
}

// Order matters: the user interrupt is installed before anything else, and paths are loaded before
// their folders are tightened. The engine module is loaded before the runner's hooks are written
// into it.
void runner_start_up() {
  install_user_interrupt();
  qiv_app_paths::load();
  try {
    qiv_app_paths::tighten_user_data_dirs();  // folders of an earlier version were left open to others
  } catch (const std::exception&) {
    // A folder this user cannot change is not this user's to tighten; reading goes on.
  }
  engine::load();
  install_runner_engine_hooks();
}

// The lock is taken before the smoke-test switch, the banner or any account file, so a second
// runner ends without touching anything. The switch counts only when the variable is exactly "1"
// after trimming, and then the self-test's code becomes the result.
std::optional<int> runner_main() {
  auto& slots = runner_slots();
  if (auto refused = take_runner_lock()) return refused;
  if (qiv::text::strip(env_text("QIV_PC_COMPILED_SMOKE_TEST")) == "1") return slots.run_compiled_release_smoke.get()();

  print_banner();
  const std::function<RequireSavedFn> require_saved = slots.make_cloud_check.get()();
  try {
    auto session = wait_for_api_authorization(require_saved);
    // A null session prints an empty user name instead of failing.
    print_line("[QIV API] ✅ user=" + console_safe(session ? session->username : std::string()));
  } catch (const qiv_api_auth::QivApiError& e) {
    refuse_cloud_account(e, "；Chrome与AUTO均未启动。");
    return std::nullopt;
  } catch (const std::exception& e) {
    set_runner_exit_reason(API_AUTH_BLOCK);
    print_line("[QIV API禁止] AUTH_INIT_FAILED：" + error_kind_name(e) + "；Chrome与AUTO均未启动。");
    return std::nullopt;
  }

  Json verified = slots.load_verified.get()();
  engine::RuleReloadKeeper keeper;
  keeper.start(verified);
  const auto [day_start, day_end] = engine::eastern_window();
  print_line("[今天定义] 美东 " + eastern_minutes(day_start) + " → " + eastern_minutes(day_end));
  Json state = base::load_state();
  slots.migrate_old_explicit_reject_locks.get()(state);

  AutoLoop loop(require_saved, std::move(verified), std::move(state));
  // Only the user interrupt is handled here. A cloud refusal inside the loop has already set its
  // exit reason and returned normally through After::Stop.
  try {
    loop.run(keeper);
  } catch (const UserInterrupt&) {
    set_runner_exit_reason(USER_STOP);
    std::cout << "\nVO DOVI已停止。" << '\n' << std::flush;
  }
  return std::nullopt;
}

}  // namespace qiv_pc_mobile_runner
