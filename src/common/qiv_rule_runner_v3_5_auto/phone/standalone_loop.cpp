#include "qiv_rule_runner_v3_5_auto/phone/standalone_loop.hpp"

#include <cstdio>
#include <iostream>
#include <memory>
#include <variant>

#include "platform/websocket.hpp"
#include "qiv_rule_runner_v3_3/cross_phase.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_3/sequence_monitor.hpp"
#include "qiv_rule_runner_v3_5_auto/auto_cycle.hpp"
#include "qiv_rule_runner_v3_5_auto/browser_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/eastern_time.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/error_kind.hpp"
#include "qiv_rule_runner_v3_5_auto/halftime_scores.hpp"
#include "qiv_rule_runner_v3_5_auto/legacy_lock_migration.hpp"
#include "qiv_rule_runner_v3_5_auto/live_initial_totals.hpp"
#include "qiv_rule_runner_v3_5_auto/live_rule_status.hpp"
#include "qiv_rule_runner_v3_5_auto/page_session.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/session_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/state_pruning.hpp"
#include "qiv_rule_runner_v3_5_auto/raw_live_list.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_loading.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_reload.hpp"
#include "qiv_rule_runner_v3_5_auto/unstarted_scope.hpp"
#include "qiv_rule_runner_v3_5_auto/verified_markets.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch_errors.hpp"
#include "util/clock.hpp"
#include "util/console_io.hpp"
#include "util/user_interrupt.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"

namespace qiv_rule_runner_v3_5_auto {

using qiv::Json;
using qiv_rule_runner_v3_3::GameRecord;

namespace {

void print_line(const std::string& line) { std::cout << qiv::console_safe(line) << std::endl; }

void print_banner() {
  const std::string rule(100, '=');
  std::cout << rule << "\n"
            << "QIV 自定义规则执行器 v3.8.1 AUTO\n"
            << rule << "\n"
            << "⚠ 启动即全自动，不需要 ARM。\n"
            << "⚠ 已开放：滚球让球 / 滚球大小 / 赛前让球 / 赛前大小。\n"
            << "⚠ 服务器明确失败且查无注单：自动按最新盘口补投；网络/结果不确定：仍然锁定不补投。\n"
            << "⚠ 手机离开 QIV / 会话失效时自动恢复：前3轮30秒一次，之后90秒一次。\n"
            << "⚠ 已保存QIV账号密码时：登录页自动填写并提交；日志不会显示账号或密码。" << std::endl;
}

std::string minute_text(const EasternDateTime& t) {
  const auto d = t.date();
  const auto tod = t.time_of_day();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()),
                static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()));
  return buf;
}

bool scope_unstarted_flag(const Json& rule) {
  const Json* scope = qiv::json::find_member(rule, "scope");
  if (!scope || !scope->is_object()) return false;
  const Json* flag = qiv::json::find_member(*scope, "unstarted_at_activation");
  return flag && qiv::json::is_set(*flag);
}

bool rules_need_prematch(const Json& valid) {
  for (const Json& rule : valid) {
    const std::string phase = qiv::json::member_text(rule, "phase");
    if (phase == "prematch" || phase == "cross_phase" || scope_unstarted_flag(rule) ||
        rule_requires_live_initial_total(rule))
      return true;
  }
  return false;
}

void close_page(PhonePage& page) {
  if (!page.ws) return;
  try {
    page.ws->close();
  } catch (...) {
  }
}

// Prunes against the rules file as it reads now; nothing when it cannot be read.
void prune_after_read(Json& state) {
  Json rules;
  try {
    rules = qiv_rule_runner_v3_3::load_rules();
  } catch (const std::exception&) {
    return;
  }
  prune_deleted_rule_state_and_save(state, rules);
}

}  // namespace

bool is_read_failure(const std::exception& error) {
  if (dynamic_cast<const qiv_single_bet_test_v1_5::PageFetchFailure*>(&error)) return true;
  if (dynamic_cast<const qiv::platform::WebSocketError*>(&error)) return true;
  if (dynamic_cast<const qiv_single_bet_test_v1_5::CdpTimeout*>(&error)) return true;
  if (dynamic_cast<const LiveListNotGameList*>(&error)) return true;
  if (dynamic_cast<const qiv_rule_runner_v3_3::XmlParseError*>(&error)) return true;
  return std::string_view(error.what()).find("Failed to fetch") != std::string_view::npos;
}

void standalone_main() {
  print_banner();
  Json verified = load_verified();
  RuleReloadKeeper keeper;
  if (keeper.start(verified).failed) print_line("[规则] AUTO不会退出；修正规则文件后会自动重新读取。");
  const auto [day_start, day_end] = eastern_window();
  print_line("[今天定义] 美东 " + minute_text(day_start) + " → " + minute_text(day_end));
  Json state = qiv_rule_runner_v3_3::load_state();
  prune_after_read(state);
  migrate_old_explicit_reject_locks(state);

  WarnedSet warned;
  double last_pre = 0.0;
  std::vector<GameRecord> pre_games;
  PhonePage page;
  int fetch_failures = 0;
  const auto recover = [&](const std::string& reason) {
    PhonePage fresh = recover_browser_session(page.ws.get(), reason);
    page = std::move(fresh);
    fetch_failures = 0;
    last_pre = 0.0;
    pre_games.clear();
  };
  try {
    recover("AUTO启动，正在确认手机 QIV 登录状态");
    print_line("[运行] 每 " + std::to_string(qiv_rule_runner_v3_3::POLL_SECONDS) +
               " 秒检查一次；规则保存后自动热加载，不需要重开 AUTO。Ctrl+C 停止。");
    fetch_failures = 0;
    for (;;) {
      try {
        verified = load_verified();
        const RuleReloadOutcome reload = keeper.pass(verified);
        if (reload.reloaded) {
          warned.clear();
          try {
            prune_after_read(state);
          } catch (const std::exception& e) {
            print_line(std::string("[规则热更新失败] ") + e.what());
          }
        }
        _normal_page_check(*page.ws, &page.pending);
        const Json& valid = keeper.valid_rules();
        if (valid.empty()) {
          fetch_failures = 0;
          qiv::interruptible_sleep(qiv_rule_runner_v3_3::POLL_SECONDS);
          continue;
        }
        LiveListWithRaw live = fetch_live_games_with_raw(*page.ws, &page.pending);
        if (const std::string fault = qiv_rule_runner_v3_3::game_list_reply_fault(live.raw); !fault.empty())
          throw LiveListNotGameList("滚球列表回复不是盘口列表：" + fault);
        capture_halftime_score_snapshots(state, halftime_score_games_from_raw(live.raw));
        capture_live_initial_total_snapshots(state, live.games, valid);
        attach_live_initial_total_snapshots(state, live.games);
        fetch_failures = 0;
        if (rules_need_prematch(valid) &&
            qiv::default_clock().unix_seconds() - last_pre >= PREMATCH_POLL_SECONDS) {
          try {
            pre_games = qiv_rule_runner_v3_3::fetch_prematch_games(*page.ws, &page.pending);
            last_pre = qiv::default_clock().unix_seconds();
            capture_unstarted_scope_snapshots(state, pre_games, valid);
            qiv_rule_runner_v3_3::snapshot_cross_phase(state, pre_games, valid);
            observe_prematch_for_live_initial_totals(pre_games, valid);
          } catch (const BrowserRecoveryNeeded&) {
            throw;
          } catch (const std::exception& e) {
            print_line(std::string("[赛前读取异常] ") + e.what());
          }
        }
        for (const Json& rule : valid)
          if (qiv::json::member_text(rule, "phase") == "live") diagnose_live_rule(rule, live.games, live.raw, state);
        run_engine_auto_cycle(*page.ws, &page.pending, state, valid, live.games, pre_games, verified, &warned);
        qiv_rule_runner_v3_3::monitor_cross_phase(state, live.games, valid);
        qiv_rule_runner_v3_3::monitor_sequence(state, live.games, valid);
        qiv::interruptible_sleep(qiv_rule_runner_v3_3::POLL_SECONDS);
      } catch (const BrowserRecoveryNeeded& e) {
        recover(e.what());
      } catch (const qiv::ConsoleStopped&) {
        throw;
      } catch (const std::exception& e) {
        print_line("[循环异常] " + kind_name(e) + ": " + e.what());
        if (!is_read_failure(e)) {
          fetch_failures = 0;
          qiv::interruptible_sleep(qiv_rule_runner_v3_3::POLL_SECONDS);
          continue;
        }
        ++fetch_failures;
        if (fetch_failures < FETCH_FAILURE_RECOVERY_THRESHOLD) {
          qiv::interruptible_sleep(qiv_rule_runner_v3_3::POLL_SECONDS);
          continue;
        }
        try {
          const std::string url = _page_url().get()(*page.ws, &page.pending);
          print_line(std::string("[自动登录] 连续读取失败时手机页面状态：") +
                     (url_is_site(url) ? "QIV页面" : "已离开QIV/错误页"));
        } catch (const std::exception&) {
          print_line("[自动登录] 连续读取失败时无法读取手机页面状态。");
        }
        recover("连续 " + std::to_string(fetch_failures) + " 次读取失败");
      }
    }
  } catch (const qiv::UserInterrupt&) {
    std::cout << "\n已停止。" << std::endl;
    close_page(page);
  } catch (const qiv::ConsoleStopped&) {
    std::cout << "\n已停止。" << std::endl;
    close_page(page);
  } catch (...) {
    close_page(page);
    throw;
  }
}

std::optional<bool> rule_still_active(const Json& rule) {
  const CurrentRule current = load_current_active_rule(rule);
  if (std::holds_alternative<RulesUnreadable>(current)) return std::nullopt;
  return std::holds_alternative<Json>(current);
}

}  // namespace qiv_rule_runner_v3_5_auto
