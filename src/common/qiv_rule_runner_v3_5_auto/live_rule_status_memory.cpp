/*
 * Function-local statics give each map one instance per process, created on first use and never
 * emptied in this file.
 */
#include "qiv_rule_runner_v3_5_auto/live_rule_status_memory.hpp"

namespace qiv_rule_runner_v3_5_auto {

std::map<std::string, LiveRuleStatusEntry>& _diag_cache() {
  static std::map<std::string, LiveRuleStatusEntry> cache;
  return cache;
}

std::map<std::string, int>& _done_diag_counts() {
  static std::map<std::string, int> counts;
  return counts;
}

}  // namespace qiv_rule_runner_v3_5_auto
