#pragma once
// The base rule match: whether one rule applies to one game now, and why. Checks, in
// order, the scope (through the `scope_matches` slot), the phase, the market data the
// rule's market needs, and the conditions in list order. "UNKNOWN" means data needed
// for the decision is missing: callers never bet on it.
#include <string>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

struct RuleVerdict {
  std::string verdict;  // "MATCH", "NO_MATCH" or "UNKNOWN"
  std::string reason;   // Chinese reason, "OK" for a match
  bool operator==(const RuleVerdict&) const = default;
};

// What the `rule_match` slot holds until it is replaced. `snapshot`: the stored
// cross-phase giver record or nullptr. `condition_trace`: nullptr, or a list to which
// one entry per evaluated condition is appended (an ordered map of exactly field, op,
// value, min, max, actual, verdict); with a list every condition is evaluated and the
// first failure is the result, without one the first failing condition ends the match.
RuleVerdict rule_match_direct(const GameRecord& game, const qiv::Json& rule, const qiv::Json* snapshot = nullptr,
                              qiv::Json* condition_trace = nullptr);

// A key that stays the same for one game from one list read to the next: "GIDM:<gidm>",
// or "TEAM:<norm home>|<norm away>" when the game has no gidm. Stored in the state
// document: the format must not change.
std::string game_key(const GameRecord& game);

}  // namespace qiv_rule_runner_v3_3
