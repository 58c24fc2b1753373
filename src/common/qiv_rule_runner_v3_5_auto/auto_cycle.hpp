#pragma once
// One automatic cycle, the one entry through which betting happens: the market facts
// attached to the live games, the arbitration cycle, the hit lines and monitor-only
// notices (all printed before the first claim), then for each decision with a winner
// the claim of its group lock right before its executor call. Nothing is caught: a
// failure ends the cycle at once, and later winners are neither claimed nor executed.
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qiv_rule_runner_v3_5_auto/arbitration_cycle.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"

namespace qiv_rule_runner_v3_5_auto {

// The monitor-only notices already printed: (rule id, auto reason). Owned by the
// caller's loop, emptied by it after each successful rules reload.
using WarnedSet = std::set<std::pair<std::string, std::string>>;

// `live_games` get the half-time and opening-total facts in place. `warned`: nullptr
// gives a fresh set for this call alone. `execute_winner`: empty uses the engine's
// `execute_market` slot, read once per call after the arbitration.
AutoRuleCycleResult run_engine_auto_cycle(WebSocket& ws, PendingEventQueue* pending, Json& state, const Json& rules,
                                          std::vector<GameRecord>& live_games,
                                          const std::vector<GameRecord>& prematch_games, const Json& verified,
                                          WarnedSet* warned = nullptr,
                                          const std::function<ExecuteMarketFn>& execute_winner = nullptr);

}  // namespace qiv_rule_runner_v3_5_auto
