#pragma once
// Cross-phase rules: shortly before kick-off the team giving a handicap of at least one
// goal is recorded once per rule and game in the state document's `snapshots`; during
// the live game the rule is matched against that record. Such rules never place an
// order: both functions only print monitor lines to standard output.
#include <vector>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

// The capture window before kick-off (ends included) and the smallest line recorded.
inline constexpr double kSnapshotWindowMinutes = 1.25;
inline constexpr double kSnapshotMinMagnitude = 1.0;

// Records the giver of every in-scope pre-match game inside the window under
// "<rule id>:<game_key>" (an existing entry is never replaced), prints
// "[赛前快照] ..." for each new entry and saves the state document once at the end
// when something was added. Errors of the scope test, the rule match or the save
// reach the caller; entries added before stay in `state`.
void snapshot_cross_phase(qiv::Json& state, const std::vector<GameRecord>& prematch_games,
                          const qiv::Json& rules);

// For every in-scope live game with a recorded giver (first fitting entry in stored
// order: same gidm, else same name keys of both teams), prints
// "\n[跨阶段命中-只监控] ..." while the rule matches. Changes and saves nothing.
void monitor_cross_phase(const qiv::Json& state, const std::vector<GameRecord>& live_games,
                         const qiv::Json& rules);

// The recorded entry of `rule_id` for `game`, or nullptr.
const qiv::Json* find_cross_phase_snapshot(const qiv::Json& state, const qiv::Json& rule_id,
                                           const GameRecord& game);

}  // namespace qiv_rule_runner_v3_3
