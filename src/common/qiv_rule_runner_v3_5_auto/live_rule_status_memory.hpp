#pragma once
// What the live-rule status lines remember in this process. `_diag_cache`: the line
// last shown under each throttle key, its signature and its wall-clock time (seconds
// since the epoch), so that an unchanged status is shown only as a heartbeat every
// DIAG_REPEAT_SECONDS; the runner empties it after every successful rules reload.
// `_done_diag_counts`: how many "[已完成]" lines each event key has had; never emptied.
// Used on the runner's loop thread only.
#include <map>
#include <string>

namespace qiv_rule_runner_v3_5_auto {

struct LiveRuleStatusEntry {
  std::string signature;
  double time = 0;
};

std::map<std::string, LiveRuleStatusEntry>& _diag_cache();
std::map<std::string, int>& _done_diag_counts();

}  // namespace qiv_rule_runner_v3_5_auto
