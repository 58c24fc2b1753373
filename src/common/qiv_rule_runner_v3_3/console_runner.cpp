/*
 * Runs the rule runner in the console. It loads and validates the rules, asks whether to ARM,
 * opens the page channel, loads the state and waits for the session. Then every POLL_SECONDS
 * one_pass fetches the live games, refreshes the pre-match games and the cross-phase snapshot when
 * due, applies live and pre-match rules, and runs the cross-phase and sequence monitors on the
 * shared Run state. Only live_rules can submit a real bet.
 */
#include "qiv_rule_runner_v3_3/console_runner.hpp"

#include <iostream>
#include <set>

#include "qiv_rule_runner_v3_3/cross_phase.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_3/hit_line.hpp"
#include "qiv_rule_runner_v3_3/live_handicap_order.hpp"
#include "qiv_rule_runner_v3_3/sequence_monitor.hpp"
#include "qiv_rule_runner_v3_3/version.hpp"
#include "qiv_single_bet_test_v1_5/page_target.hpp"
#include "util/clock.hpp"
#include "util/console_io.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

namespace core = qiv_single_bet_test_v1_5;
using qiv::Json;
using qiv::json::is_set;
using qiv::json::member;

bool is_phase(const Json& rule, const char* phase) { return qiv::json::member_text(rule, "phase") == phase; }

// A missing "enabled" counts as enabled; once_per_match below uses the same default.
bool enabled(const Json& rule) {
  const Json* e = qiv::json::find_member(rule, "enabled");
  return !e || is_set(*e);
}

bool once_per_match(const Json& rule) {
  const Json* once = qiv::json::find_member(rule, "once_per_match");
  return !once || is_set(*once);
}

std::string rule_name(const Json& rule) {
  const Json* name = qiv::json::find_member(rule, "name");
  return qiv::console_safe(name ? qiv::text_form(*name) : "未命名");
}

// The rules that pass, with their load lines.
Json valid_rules_of(const Json& rules) {
  Json valid = Json::array();
  // Invalid rules are reported and skipped. Valid but disabled rules are dropped without a
  // message.
  for (const Json& rule : rules) {
    const std::vector<std::string> errors = validate_rule(rule);
    if (!errors.empty()) {
      std::cout << "❌ 规则无效：" << rule_name(rule) << " | " << qiv::text::join(errors, "；") << "\n";
      continue;
    }
    if (!enabled(rule)) continue;
    valid.push_back(rule);
    std::cout << "✅ 已载入 [" << (rule_real_executable(rule) ? "可真实执行" : "只监控") << "]：" << rule_name(rule)
              << "\n";
  }
  return valid;
}

struct Run {
  core::PageChannel page;
  Json state;
  Json rules;
  bool armed = false;
  std::set<std::string> warned_monitor_only;
  double last_prematch_fetch = 0;
  std::vector<GameRecord> prematch_games;
};

void live_rules(Run& run, const std::vector<GameRecord>& live_games) {
  for (const Json& rule : run.rules) {
    if (!is_phase(rule, "live")) continue;
    for (const GameRecord& game : live_games) {
      const std::string key = event_key(rule, Json(game.gid));
      // Once-per-match rules skip any game whose event key is already recorded, while repeatable
      // rules are evaluated on every pass.
      if (once_per_match(rule) && member(run.state, "events").contains(key)) continue;
      if (rule_match(game, rule).verdict != "MATCH") continue;
      // The hit is shown before the gates, so it is reported in monitor-only mode too.
      show_hit(game, rule, "命中");
      const Json& execution = member(rule, "execution");
      // Four gates apply in order: ARM, then real_allowed, then once-per-match. Only a rule past
      // all of them reaches execute_live_handicap.
      if (!run.armed) {
        std::cout << "[只监控] ARM未开启\n";
      } else if (!is_set(member(execution, "real_allowed"))) {
        const Json* reason = qiv::json::find_member(execution, "reason");
        std::cout << "[只监控] " << qiv::console_safe(reason ? qiv::text_form(*reason) : "当前只监控") << "\n";
      } else if (!once_per_match(rule)) {
        std::cout << "[只监控] 重复触发规则暂不允许真实自动执行\n";
      } else {
        execute_live_handicap(*run.page.ws, &run.page.pending, run.state, game, rule);
      }
    }
  }
}

void prematch_rules(Run& run) {
  for (const Json& rule : run.rules) {
    if (!is_phase(rule, "prematch")) continue;
    for (const GameRecord& game : run.prematch_games) {
      if (rule_match(game, rule).verdict != "MATCH") continue;
      show_hit(game, rule, "赛前命中-只监控");
      const std::string id = qiv::text_form(member(rule, "id"));
      // warned_monitor_only lives in Run, so the warning prints once per rule id per run.
      // Pre-match hits never submit.
      if (run.warned_monitor_only.insert(id).second) std::cout << "[阻止真实提交] 赛前 FT_bet 参数尚未实测确认。\n";
    }
  }
}

void one_pass(Run& run, bool needs_prematch) {
  try {
    const std::vector<GameRecord> live_games = fetch_live_games(*run.page.ws, &run.page.pending);
    qiv::Clock& clock = qiv::default_clock();
    // Pre-match fetching happens only when some rule needs it and kPrematchReadSeconds have
    // passed. last_prematch_fetch starts at 0, so the first pass fetches. The time is recorded
    // only on success, so a failed fetch is retried on the next pass.
    if (needs_prematch && clock.unix_seconds() - run.last_prematch_fetch >= kPrematchReadSeconds) {
      try {
        run.prematch_games = fetch_prematch_games(*run.page.ws, &run.page.pending);
        run.last_prematch_fetch = clock.unix_seconds();
        snapshot_cross_phase(run.state, run.prematch_games, run.rules);
      } catch (const qiv::ConsoleStopped&) {
        throw;
      } catch (const std::exception& e) {
        std::cout << "[赛前读取异常] " << qiv::console_safe(e.what()) << "\n";
      }
    }
    live_rules(run, live_games);
    // Uses the cached pre-match list even on passes that did not refetch it.
    prematch_rules(run);
    monitor_cross_phase(run.state, live_games, run.rules);
    monitor_sequence(run.state, live_games, run.rules);
  } catch (const qiv::ConsoleStopped&) {
    throw;
  } catch (const std::exception& e) {
    std::cout << "[循环异常] " << qiv::console_safe(e.what()) << "\n";
  }
  std::cout << std::flush;
}

void run_loop(std::istream& in) {
  // This is only the 96-"=" banner line, not a rule.
  const std::string rule(96, '=');
  std::cout << rule << "\nQIV 自定义规则执行器 v3.3\n" << rule << "\n";
  Run run;
  run.rules = valid_rules_of(load_rules());
  if (run.rules.empty()) {
    std::cout << "当前没有有效规则。先运行 qiv_rule_generator_v3_3 创建并保存规则。\n";
    return;
  }
  const std::string answer =
      qiv::text::strip(qiv::console_prompt(in, "\n输入 ARM 开启‘已验证规则’真实自动下注；其他任何输入=全部只监控："));
  // Only the exact text "ARM" after stripping arms the runner; any other answer means monitor
  // only.
  run.armed = answer == "ARM";
  if (run.armed) {
    std::cout << "⚠ 已开启 ARM；只有标记为‘可真实执行’的滚球让球单步骤规则会提交。\n"
                 "⚠ v3.3 对不确定提交结果不再自动补第2单。\n";
  } else {
    std::cout << "当前为全监控模式，不会提交真实注单。\n";
  }
  std::cout << std::flush;
  run.page = core::open_page_channel(core::get_target());
  // The guard closes the socket on every exit, Ctrl+C included. Errors from close are swallowed
  // because the destructor may run while an exception is unwinding.
  struct CloseOnExit {
    core::PageChannel& page;
    ~CloseOnExit() {
      try {
        page.ws->close();
      } catch (...) {
      }
    }
  } close_on_exit{run.page};
  run.state = load_state();
  core::wait_for_session(*run.page.ws, run.page.pending);
  std::cout << "[运行] 每 " << POLL_SECONDS << " 秒检查滚球；赛前列表约每30秒读取一次。Ctrl+C 停止。\n" << std::flush;
  bool needs_prematch = false;
  for (const Json& r : run.rules) needs_prematch = needs_prematch || is_phase(r, "prematch") || is_phase(r, "cross_phase");
  for (;;) {
    qiv::throw_if_console_stopped();
    one_pass(run, needs_prematch);
    qiv::console_sleep(std::chrono::seconds(POLL_SECONDS));
  }
}

}  // namespace

std::vector<std::string> validate_rule(const Json& rule) {
  // All errors are collected rather than stopping at the first, so the load line lists every
  // problem.
  std::vector<std::string> errors;
  const Json* version = qiv::json::find_member(rule, "schema_version");
  if (!version || qiv::text_form(*version) != VERSION) errors.push_back("不是v3.3规则");
  if (!is_set(member(rule, "id"))) errors.push_back("缺少规则ID");
  if (!is_set(member(rule, "phase"))) errors.push_back("缺少阶段");
  if (!is_set(member(rule, "market"))) errors.push_back("缺少市场");
  // Either a bet target or steps satisfies the direction.
  if (!is_set(member(rule, "bet_target")) && !is_set(member(rule, "steps"))) errors.push_back("缺少方向");
  const Json& execution = member(rule, "execution");
  // real_allowed is accepted only on a single-step live handicap rule without a snapshot.
  if (is_set(member(execution, "real_allowed"))) {
    const bool single_live_handicap = qiv::json::member_text(rule, "phase") == "live" &&
                                      qiv::json::member_text(rule, "market") == "handicap" &&
                                      !is_set(member(rule, "steps")) && !is_set(member(rule, "snapshot"));
    if (!single_live_handicap) errors.push_back("real_allowed与规则类型冲突");
  }
  return errors;
}

int rule_runner_main(std::istream& in, std::ostream& out, std::ostream& err) {
  // Ctrl+C returns 0. Any other exception goes to `err` and returns 1, with the buffered output
  // flushed first.
  qiv::CoutRedirect redirect(out);
  try {
    run_loop(in);
  } catch (const qiv::ConsoleStopped&) {
    std::cout << "\n已停止。\n" << std::flush;
  } catch (const std::exception& e) {
    std::cout.flush();
    err << qiv::console_safe(e.what()) << "\n" << std::flush;
    return 1;
  }
  std::cout.flush();
  return 0;
}

}  // namespace qiv_rule_runner_v3_3
