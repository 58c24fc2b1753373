#pragma once
// `_diag_cache`: what the live-rule status lines last showed for each rule and game, and
// when, so that an unchanged status is shown only as a heartbeat every
// DIAG_REPEAT_SECONDS. The runner empties it after every successful rules reload, so
// each status of the new rules shows at once. Used on the runner's loop thread only.
#include <chrono>
#include <map>
#include <string>

namespace qiv_rule_runner_v3_5_auto {

struct LiveRuleStatusEntry {
  std::string status;                           // the status line last shown
  std::chrono::steady_clock::time_point shown;  // when, on the monotonic clock
};

std::map<std::string, LiveRuleStatusEntry>& _diag_cache();

}  // namespace qiv_rule_runner_v3_5_auto
