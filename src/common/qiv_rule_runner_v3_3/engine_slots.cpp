/*
 * Each slot is a function-local static that starts with the engine's direct implementation on
 * first use. Each wrapper calls whatever its slot holds at the moment of the call, so a
 * replacement applies to the next call made anywhere in the engine.
 */
#include "qiv_rule_runner_v3_3/engine_slots.hpp"

#include "qiv_rule_runner_v3_3/scope.hpp"
#include "qiv_rule_runner_v3_3/site_operations.hpp"

namespace qiv_rule_runner_v3_3 {

using qiv::HookSlot;
using qiv::Json;
using qiv_single_bet_test_v1_5::PendingEventQueue;

HookSlot<ScopeMatchesFn>& scope_matches_slot() {
  static HookSlot<ScopeMatchesFn> slot(scope_matches_direct);
  return slot;
}

HookSlot<RuleMatchFn>& rule_match_slot() {
  static HookSlot<RuleMatchFn> slot(rule_match_direct);
  return slot;
}

HookSlot<FetchGamesFn>& fetch_live_games_slot() {
  static HookSlot<FetchGamesFn> slot(fetch_live_games_direct);
  return slot;
}

HookSlot<FetchGamesFn>& fetch_prematch_games_slot() {
  static HookSlot<FetchGamesFn> slot(fetch_prematch_games_direct);
  return slot;
}

HookSlot<TodayWagersFn>& today_wagers_slot() {
  static HookSlot<TodayWagersFn> slot(today_wagers_direct);
  return slot;
}

std::vector<qiv_single_bet_test_v1_5::WagerRecord> today_wagers(qiv::platform::WebSocket& ws,
                                                                PendingEventQueue* pending) {
  // get() is read on every call, so a function installed between two reads of today's wagers
  // applies to the second read.
  return today_wagers_slot().get()(ws, pending);
}

bool scope_matches(const GameRecord& game, const Json& rule) { return scope_matches_slot().get()(game, rule); }

// Both pointers pass through unchanged; in the header, nullptr is the default for each.
RuleVerdict rule_match(const GameRecord& game, const Json& rule, const Json* snapshot, Json* condition_trace) {
  return rule_match_slot().get()(game, rule, snapshot, condition_trace);
}

std::vector<GameRecord> fetch_live_games(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  return fetch_live_games_slot().get()(ws, pending);
}

std::vector<GameRecord> fetch_prematch_games(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  return fetch_prematch_games_slot().get()(ws, pending);
}

}  // namespace qiv_rule_runner_v3_3
