/*
 * Runs one arbitration pass over rule candidates. It collects candidates from the rules and games,
 * drops those held out by active cross-rule locks and converts the rest to their arbitration form.
 * It then resolves them into decisions. For each decision, every loser outcome is written to its
 * own event in the state before that decision's console lines are printed. Winners are copied out
 * only after all decisions are handled, in decision order, and `executed` is left empty for the
 * caller. One fixed table of status texts serves both the event writer and the logger.
 */
#include "qiv_rule_runner_v3_5_auto/arbitration_cycle.hpp"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

using qiv::Json;
namespace b = qiv_rule_runner_v3_3;

// Reason code and console message for one loser status.
struct DecisionText {
  std::string_view status, code, message;
};
// Only these three statuses have texts. Any other status gets no log lines from
// _log_cross_rule_decision.
constexpr DecisionText kDecisionTexts[] = {
    {"SUPPRESSED_SCOPE_OVERRIDE", "RULE_SCOPE_OVERRIDE", "高优先级范围规则已生效，较低范围规则已忽略"},
    {"SUPPRESSED_DUPLICATE", "RULE_DUPLICATE_SUPPRESSED", "同级同方向重复规则已忽略"},
    {"RULE_CONFLICT", "RULE_CONFLICT", "规则冲突，本场未下注"},
};

// Linear lookup that returns nullptr for a status not in the table. mark_suppressed_rule_event
// dereferences the result after its own status check, while the logger skips a null result.
const DecisionText* decision_text(std::string_view status) {
  for (const DecisionText& t : kDecisionTexts)
    if (t.status == status) return &t;
  return nullptr;
}

// A null rule pointer gives empty text, so a candidate without a rule still yields an id field.
std::string rule_id_of(const std::shared_ptr<const Json>& rule) {
  return rule ? qiv::json::member_text(*rule, "id") : std::string();
}

// Keeps log fields from printing empty. For example, a decision with no winner prints "winner=-".
std::string or_dash(std::string text) { return text.empty() ? "-" : text; }

}  // namespace

Json AutoRuleCycleResult::summary() const {
  return Json{{"candidates", candidates.size()}, {"monitor_only", monitor_only.size()},
              {"decisions", decisions.size()},   {"winners", winners.size()},
              {"executed", executed.size()}};
}

std::string mark_suppressed_rule_event(Json& state, const CrossRuleDecision& decision, const CrossRuleOutcome& outcome) {
  // The status is checked before anything is written, so an unsupported status throws and leaves
  // the state untouched.
  if (!status_in(_CROSS_RULE_TERMINAL_EVENT_STATUSES, outcome.status))
    throw std::invalid_argument("unsupported cross-rule terminal status");
  const CrossRuleCandidate& loser = outcome.candidate;
  const std::string key = candidate_state_key(loser);
  // winner_rule_id is empty text when the decision has no winner.
  b::mark_event(state, key,
                Json{{"status", outcome.status},
                     {"reason", std::string(decision_text(outcome.status)->code)},
                     {"cross_rule_group_key", decision.group_key},
                     {"winner_rule_id", decision.winner ? rule_id_of(decision.winner->rule) : std::string()},
                     {"rule_id", rule_id_of(loser.rule)},
                     {"scope_mode", loser.scope_mode},
                     {"direction", loser.direction}});
  return key;
}

void _log_cross_rule_decision(const CrossRuleDecision& decision) {
  // A vector of pairs rather than a map keeps the order in which statuses first occur. For
  // example, outcomes with statuses DUP(a), CONFLICT(b), DUP(c) give the groups DUP:[a,c] then
  // CONFLICT:[b].
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;  // status -> loser ids
  for (const CrossRuleOutcome& o : decision.outcomes) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == o.status; });
    if (it == groups.end()) it = groups.insert(groups.end(), {o.status, {}});
    it->second.push_back(or_dash(rule_id_of(o.candidate.rule)));
  }
  const std::string winner = or_dash(decision.winner ? rule_id_of(decision.winner->rule) : std::string());
  const std::string group = or_dash(decision.group_key);
  for (const auto& [status, ids] : groups) {
    const DecisionText* text = decision_text(status);
    // A status without a table entry prints nothing.
    if (!text) continue;
    std::string rules;
    // Joins the ids with commas and no spaces, e.g. "r1,r2".
    for (const std::string& id : ids) rules += (rules.empty() ? "" : ",") + id;
    std::cout << qiv::console_safe("[" + std::string(text->code) + "] group=" + group + "；winner=" + winner +
                                   "；rules=" + rules)
              << "\n"
              << "[规则仲裁] " << text->message << "\n"
              << std::flush;
  }
}

AutoRuleCycleResult process_auto_rule_cycle(Json& state, const Json& rules, const std::vector<b::GameRecord>& live_games,
                                            const std::vector<b::GameRecord>& prematch_games, const Json& verified) {
  CollectedCandidates collected = collect_rule_execution_candidates(state, rules, live_games, prematch_games, verified);
  AutoRuleCycleResult result;
  // The lock filter runs before arbitration, so a candidate held out by an active lock never
  // reaches resolve_cross_rule_candidates.
  result.candidates = _filter_candidates_for_active_cross_rule_locks(state, collected.candidates);
  result.monitor_only = std::move(collected.monitor_only);
  std::vector<CrossRuleCandidate> contenders;
  contenders.reserve(result.candidates.size());
  // Each remaining candidate is converted in collection order, so contenders line up with
  // result.candidates.
  for (const RuleExecutionCandidate& c : result.candidates) contenders.push_back(c.for_arbitration());
  result.decisions = resolve_cross_rule_candidates(contenders);
  for (const CrossRuleDecision& decision : result.decisions) {
    // Each loser is saved to its event before the decision is logged. If mark_event throws, the
    // cycle ends with no result returned.
    for (const CrossRuleOutcome& outcome : decision.outcomes) mark_suppressed_rule_event(state, decision, outcome);
    _log_cross_rule_decision(decision);
  }
  // Decisions without a winner add nothing, so winners can be fewer than decisions.
  for (const CrossRuleDecision& decision : result.decisions)
    if (decision.winner) result.winners.push_back(*decision.winner);
  return result;
}

}  // namespace qiv_rule_runner_v3_5_auto
