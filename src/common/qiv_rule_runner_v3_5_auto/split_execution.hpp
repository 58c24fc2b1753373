#pragma once
// Split-order execution: one arbitration winner (a rule that matched one game in one
// phase and market) becomes as many bets as the site's per-bet maximum requires to fill
// the rule's stake. Every split follows a complete recheck on freshly read data (rule
// re-read from disk, game re-read, rule matched again, fresh quote proven to be that
// market and side, the pre-submit guards, the amount within the server's limits, the
// rule re-read once more) and is committed write-ahead: baseline of today's wagers,
// owner guard, "ATTEMPTING" with the pending attempt on disk, then one FT_bet, then the
// proof of its outcome. An outcome that is not proven locks the event for good.
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"

namespace qiv_rule_runner_v3_5_auto {

// The executor itself (the execute_market slot holds it wrapped with the cross-rule
// lock sync). The outcome is only in the event record and the printed lines;
// BrowserRecoveryNeeded and failures not handled here reach the caller.
void execute_market_direct(WebSocket& ws, PendingEventQueue* pending, Json& state, const GameRecord& game,
                           const Json& rule, const Json& verified, const Json* cross_rule_context = nullptr);

}  // namespace qiv_rule_runner_v3_5_auto
