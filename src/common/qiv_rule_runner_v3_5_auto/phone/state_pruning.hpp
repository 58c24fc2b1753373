#pragma once
// Dropping what the engine state document keeps for rules that are no longer in the
// rules document: unstarted-scope snapshots, cross-phase giver snapshots and two-step
// progress. Events, half-time scores, live initial totals, cross-rule locks and every
// other section stay untouched. Rule ids are compared as text.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

struct PruneCounts {
  int unstarted = 0;
  int snapshots = 0;
  int sequence = 0;
  bool operator==(const PruneCounts&) const = default;
};

struct PruneResult {
  bool changed = false;
  PruneCounts totals;
  // Per rule id, in the order in which the ids first had an entry removed.
  std::vector<std::pair<std::string, PruneCounts>> by_rule;
};

// The ids (as text, non-empty; 0, false, null and "" give none) of every map entry of
// the rule list; disabled and invalid rules count.
std::set<std::string> current_rule_ids(const qiv::Json& rules);

// Removes the orphaned entries in place; no save, no line.
PruneResult prune_deleted_rule_state(qiv::Json& state, const std::set<std::string>& current_ids);

// Prunes against the list just read; when anything was removed saves the document once
// and prints one "[STATE] " line per rule id in code-point order. A failed save passes
// to the caller (the document in memory stays pruned).
PruneResult prune_deleted_rule_state_and_save(qiv::Json& state, const qiv::Json& rules);

}  // namespace qiv_rule_runner_v3_5_auto
