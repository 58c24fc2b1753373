#pragma once
// One cycle's candidates: every valid rule against the games of its own phase, behind
// the guards that already exist (unstarted-scope snapshot, rule window, event ledger),
// then the rule match and the full-auto or monitor-only verdict. A pair that neither
// matches nor has an order to resume leaves no record. Then the filter of active group
// locks, which keeps a group whose owner still needs it exclusive to that owner.
// Candidates hold copies of their rule and game taken at collection (one per rule and
// per game, shared by its candidates), so a result outlives the lists it came from.
#include <memory>
#include <string>
#include <vector>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_arbitration.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// Whether a new trigger of the rule is refused once its event exists: `once_per_match`
// absent or set.
bool rule_once_per_match(const qiv::Json& rule);

// One rule on one game in this cycle.
struct RuleExecutionCandidate {
  std::shared_ptr<const qiv::Json> rule;
  std::shared_ptr<const qiv_rule_runner_v3_3::GameRecord> game;
  int rule_index = 0;  // position in the cycle's rule list (skipped rules count)
  std::string state_key;
  std::string match_status;  // "MATCH", "NO_MATCH" or "UNKNOWN"
  std::string match_reason;
  qiv::Json condition_trace;  // the trace list for the diagnostics rule, else null
  bool resume_execution = false;
  std::string auto_reason;

  // {rule_index, state_key, match_status, match_reason, condition_trace,
  // resume_execution, auto_reason}: what arbitration carries along unchanged.
  qiv::Json fields() const;
  CrossRuleCandidate for_arbitration() const;
};

struct CollectedCandidates {
  std::vector<RuleExecutionCandidate> candidates;    // may bet automatically
  std::vector<RuleExecutionCandidate> monitor_only;  // matched (or resuming), never bets here
};

// `rules`: the valid rules in saved order (anything but a list counts as empty).
// Nothing is caught: a guard's, the match's or a save's failure reaches the caller.
CollectedCandidates collect_rule_execution_candidates(qiv::Json& state, const qiv::Json& rules,
                                                      const std::vector<qiv_rule_runner_v3_3::GameRecord>& live_games,
                                                      const std::vector<qiv_rule_runner_v3_3::GameRecord>& prematch_games,
                                                      const qiv::Json& verified);

// The candidates that the group locks still allow, in order; changes nothing. A lock
// map that cannot be trusted gives none (fail closed).
std::vector<RuleExecutionCandidate> _filter_candidates_for_active_cross_rule_locks(
    const qiv::Json& state, const std::vector<RuleExecutionCandidate>& candidates);

// The event key a winner or loser was collected under.
std::string candidate_state_key(const CrossRuleCandidate& candidate);

}  // namespace qiv_rule_runner_v3_5_auto
