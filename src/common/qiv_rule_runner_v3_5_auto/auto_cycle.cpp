/*
 * Drives one automatic cycle. Half-time and opening-total snapshots are attached to the live games
 * in place, then the arbitration cycle runs. Hit lines and monitor-only notices are all printed
 * before any lock is claimed. Then, for each decision with a winner, the group lock is claimed and
 * the executor is called with a context naming the group, the owner rule and the event key. A
 * winner whose claim is denied is reported through _cross_rule_owner_lost and skipped. Only
 * winners whose executor call returned are added to `executed`.
 */
#include "qiv_rule_runner_v3_5_auto/auto_cycle.hpp"

#include <iostream>

#include "qiv_rule_runner_v3_3/hit_line.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_locks.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_owner_guard.hpp"
#include "qiv_rule_runner_v3_5_auto/halftime_scores.hpp"
#include "qiv_rule_runner_v3_5_auto/live_initial_totals.hpp"
#include "qiv_rule_runner_v3_5_auto/minute_recheck.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

// Only candidates whose match_status is exactly "MATCH" print the recheck diagnostic and the hit
// line.
void show_match(const RuleExecutionCandidate& item) {
  if (item.match_status != "MATCH") return;
  log_minute_recheck_diagnostic("初次命中", *item.game, *item.rule);
  qiv_rule_runner_v3_3::show_hit(*item.game, *item.rule, "命中");
}

}  // namespace

AutoRuleCycleResult run_engine_auto_cycle(WebSocket& ws, PendingEventQueue* pending, Json& state, const Json& rules,
                                          std::vector<GameRecord>& live_games,
                                          const std::vector<GameRecord>& prematch_games, const Json& verified,
                                          WarnedSet* warned, const std::function<ExecuteMarketFn>& execute_winner) {
  // Snapshots are captured and then attached before arbitration, so rules evaluated this cycle see
  // the facts on the live games.
  capture_halftime_score_snapshots(state, live_games);
  attach_halftime_score_snapshots(state, live_games);
  attach_live_initial_total_snapshots(state, live_games);
  AutoRuleCycleResult result = process_auto_rule_cycle(state, rules, live_games, prematch_games, verified);

  WarnedSet fresh;
  // With no caller set, a local set is used, so every monitor-only notice prints on each call.
  WarnedSet& notices = warned ? *warned : fresh;
  // The executor is chosen once, before the loop, so every winner in this cycle uses the same
  // function.
  const std::function<ExecuteMarketFn> executor = execute_winner ? execute_winner : execute_market().get();

  for (const RuleExecutionCandidate& item : result.candidates) show_match(item);
  for (const RuleExecutionCandidate& item : result.monitor_only) {
    show_match(item);
    // Prints once per (rule id, auto reason) pair. If a rule's reason changes, the new pair prints
    // again.
    if (notices.emplace(qiv::json::member_text(*item.rule, "id"), item.auto_reason).second)
      std::cout << qiv::console_safe("[只监控] " + item.auto_reason) << "\n" << std::flush;
  }

  for (const CrossRuleDecision& decision : result.decisions) {
    if (!decision.winner) continue;
    const CrossRuleCandidate& winner = *decision.winner;
    const std::string group_key = decision.group_key;
    const std::string owner_rule_id = qiv::json::text_of(qiv::json::member(*winner.rule, "id"));
    const std::string rule_event_key = candidate_state_key(winner);
    // A refused claim skips this winner without calling the executor, and later decisions still
    // proceed.
    if (!claim_cross_rule_lock(state, Json(group_key), Json(owner_rule_id), Json(rule_event_key))) {
      _cross_rule_owner_lost(group_key, "claim_denied");
      continue;
    }
    // The context is passed by pointer and lives only until the executor returns.
    const Json context{{"enabled", true},
                       {"group_key", group_key},
                       {"owner_rule_id", owner_rule_id},
                       {"rule_event_key", rule_event_key}};
    executor(ws, pending, state, *winner.game, *winner.rule, verified, &context);
    result.executed.push_back(winner);
  }
  return result;
}

}  // namespace qiv_rule_runner_v3_5_auto
