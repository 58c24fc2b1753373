#pragma once
// A saved rule's current meaning on one game. The rule test puts the match scope and
// two rule-shape checks in front of the base rule match; the scope test adds the match
// scope, the rule's league list and the monitoring day to the base scope test. load()
// installs both into the base module's slots, so every caller of the base module gets
// them; the saved base functions are reached only from here.
#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "qiv_rule_runner_v3_3/rule_match.hpp"
#include "qiv_rule_runner_v3_5_auto/match_scope.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

using qiv_rule_runner_v3_3::GameRecord;
using qiv_rule_runner_v3_3::RuleVerdict;

// (verdict, reason): a scope verdict other than "MATCH" as it is; ("UNKNOWN",
// "EXACT_SCORE_INVALID:<code>") or ("UNKNOWN", "TARGET_TEAM_INVALID:<code>") for an
// unusable exact score or selected team; else the saved base rule match, unchanged.
// Prints the "[SCOPE]" line. Needs load().
RuleVerdict rule_match_v35(const GameRecord& game, const qiv::Json& rule, const qiv::Json* snapshot = nullptr,
                           qiv::Json* condition_trace = nullptr);
// The same with the rule's match scope read beforehand (`scope` is RuleScopeView(rule)),
// for a caller that tests one rule against many games.
RuleVerdict rule_match_v35(const GameRecord& game, const qiv::Json& rule, const RuleScopeView& scope,
                           const qiv::Json* snapshot, qiv::Json* condition_trace);

// Inside the match scope, the saved base scope test (a rule whose legacy scope is only
// a league list passes its "something is set" requirement), the league list, and, for a
// session-day rule, a kick-off inside the current monitoring day. Needs load().
bool scope_matches_v35(const GameRecord& game, const qiv::Json& rule);

// Whether one item of the scope's `league_any` list accepts the game (by lid, else by
// its names); true for an empty list.
bool _league_any_matches(const GameRecord& game, const qiv::Json& scope);

}  // namespace qiv_rule_runner_v3_5_auto
