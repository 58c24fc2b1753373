#pragma once
// The engine's replaceable functions. Every call between the engine's own functions
// goes through these slots, so a replacement installed at start-up (the newer engine's
// scope test and rule match, the runner's guarded reads) or by a self-test reaches the
// engine's own callers too. `set` returns the value it replaces, for the replacer to
// keep and call; nothing here restores a replaced value.
#include <vector>

#include "platform/websocket.hpp"
#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "qiv_rule_runner_v3_3/rule_match.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/wagers_reader.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

// The live poll period in seconds.
inline constexpr int POLL_SECONDS = 5;

using ScopeMatchesFn = bool(const GameRecord& game, const qiv::Json& rule);
using RuleMatchFn = RuleVerdict(const GameRecord& game, const qiv::Json& rule, const qiv::Json* snapshot,
                                qiv::Json* condition_trace);
using FetchGamesFn = std::vector<GameRecord>(qiv::platform::WebSocket& ws,
                                             qiv_single_bet_test_v1_5::PendingEventQueue* pending);
using TodayWagersFn = std::vector<qiv_single_bet_test_v1_5::WagerRecord>(
    qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending);

// Initially scope_matches_direct, rule_match_direct, fetch_live_games_direct,
// fetch_prematch_games_direct and today_wagers_direct (every read of today's wagers,
// the baselines and the proofs of the orders included, goes through the last one).
qiv::HookSlot<ScopeMatchesFn>& scope_matches_slot();
qiv::HookSlot<RuleMatchFn>& rule_match_slot();
qiv::HookSlot<FetchGamesFn>& fetch_live_games_slot();
qiv::HookSlot<FetchGamesFn>& fetch_prematch_games_slot();
qiv::HookSlot<TodayWagersFn>& today_wagers_slot();

// Calls through the slots' current values.
bool scope_matches(const GameRecord& game, const qiv::Json& rule);
RuleVerdict rule_match(const GameRecord& game, const qiv::Json& rule, const qiv::Json* snapshot = nullptr,
                       qiv::Json* condition_trace = nullptr);
std::vector<GameRecord> fetch_live_games(qiv::platform::WebSocket& ws,
                                         qiv_single_bet_test_v1_5::PendingEventQueue* pending);
std::vector<GameRecord> fetch_prematch_games(qiv::platform::WebSocket& ws,
                                             qiv_single_bet_test_v1_5::PendingEventQueue* pending);

}  // namespace qiv_rule_runner_v3_3
