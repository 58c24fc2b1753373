#pragma once
// The arbitration cycle: collect the candidates, filter them by the active group locks,
// arbitrate, persist every loser on its own event (one save each, in outcome order)
// and print each decision's lines. Locks are neither claimed nor released here, and
// nothing is caught.
#include <string>
#include <vector>

#include "qiv_rule_runner_v3_5_auto/candidate_collection.hpp"

namespace qiv_rule_runner_v3_5_auto {

struct AutoRuleCycleResult {
  std::vector<RuleExecutionCandidate> candidates;    // after the lock filter, in collection order
  std::vector<RuleExecutionCandidate> monitor_only;  // as collected
  std::vector<CrossRuleDecision> decisions;          // one per group key
  std::vector<CrossRuleCandidate> winners;           // decision order, annotated copies
  // Set by run_engine_auto_cycle: the winners whose executor call returned.
  std::vector<CrossRuleCandidate> executed;

  // Counts of each list, for callers that only log the cycle.
  qiv::Json summary() const;
};

AutoRuleCycleResult process_auto_rule_cycle(qiv::Json& state, const qiv::Json& rules,
                                            const std::vector<qiv_rule_runner_v3_3::GameRecord>& live_games,
                                            const std::vector<qiv_rule_runner_v3_3::GameRecord>& prematch_games,
                                            const qiv::Json& verified);

// Writes the loser's status, reason, group key, winner id, own id, scope mode and
// direction into its event (mark_event: merged, stamped and saved) and returns the
// event key. std::invalid_argument "unsupported cross-rule terminal status" for any
// status but the three loser statuses.
std::string mark_suppressed_rule_event(qiv::Json& state, const CrossRuleDecision& decision,
                                       const CrossRuleOutcome& outcome);

// "[<code>] group=<key>；winner=<id>；rules=<ids>" and "[规则仲裁] <message>" once per
// loser status of the decision, in the order the statuses first occur.
void _log_cross_rule_decision(const CrossRuleDecision& decision);

}  // namespace qiv_rule_runner_v3_5_auto
