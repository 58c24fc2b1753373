#pragma once
// The runner's spine: start-up road (self-test switch, banner, cloud wait, verified
// markets, rules, state, first session recovery) and the AUTO loop, one pass every 5 s
// with each failure routed to its recovery.
#include <optional>
#include <string>
#include <vector>

#include "qiv_pc_mobile_runner/runner_slots.hpp"

namespace qiv_pc_mobile_runner {

// The runner's main: nothing for a normal end, or the self-test's result. A user
// interrupt before the first session recovery is passed on; from it on the runner stops
// quietly ("VO DOVI已停止。"). The page socket is closed on every way out.
std::optional<int> runner_main();

// Before main: paths (with the inherited account key), the engine module, the hooks.
void runner_start_up();

// One automatic cycle behind the generation check and the execution gate.
Json run_pc_auto_rule_cycle(WebSocket& ws, PendingEventQueue* pending, Json& state, const Json& rules,
                            std::vector<GameRecord>& live_games, const std::vector<GameRecord>& prematch_games,
                            const Json& verified, WarnedSet* warned = nullptr);

// True when a rule of `rules` needs pre-match games.
bool rules_need_prematch(const Json& rules);

}  // namespace qiv_pc_mobile_runner
