#pragma once
// The executor's production value (the initial value of the execute_market slot,
// engine_hooks.hpp): execute_market_direct, with the cross-rule lock synchronised
// after every call.
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"

namespace qiv_rule_runner_v3_5_auto {

void execute_market_synced(WebSocket& ws, PendingEventQueue* pending, Json& state, const GameRecord& game,
                           const Json& rule, const Json& verified, const Json* cross_rule_context);

}  // namespace qiv_rule_runner_v3_5_auto
