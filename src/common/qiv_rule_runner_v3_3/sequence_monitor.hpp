#pragma once
// Sequence rules: several steps on one live match, each with its own trigger
// ("match_start" at minutes 0 to 1, "minute_reached" from a minute on), conditions,
// target and stake. Each rule and game is followed one step at a time; a step whose
// trigger and conditions hold prints "\n[多步骤命中-只监控] ..." once, and the progress
// ({"step", "done"} under "<rule id>:<game_key>" in the state document's `sequence`)
// survives restarts. Such rules never place an order.
#include <vector>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

// At most one step per rule and game per call. The document is saved after each
// reported step and each entry closed because its step lies past the rule's steps
// (an entry only created is saved with the next save). A condition that cannot be
// decided fails its step, which is tried again on the next call. A stored step or
// trigger minute that is no whole number, or a fired step without `bet_target`,
// throws; changes made before stay in `state`.
void monitor_sequence(qiv::Json& state, const std::vector<GameRecord>& live_games, const qiv::Json& rules);

}  // namespace qiv_rule_runner_v3_3
