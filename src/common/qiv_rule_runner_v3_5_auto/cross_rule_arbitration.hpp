#pragma once
// Arbitration between rules that match one game, phase and market in the same cycle:
// at most one winner per group, every other candidate a loser with its status. The
// more specific scope wins ("match" over "team" over "league" over "all"); among the
// most specific rules one direction lets the first in saved order win (the others are
// duplicates), and differing or unresolved directions leave the group to nobody.
// Pure: reads no state, writes and prints nothing.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// The rule's scope mode: its `match_scope` mode (trimmed, lower-cased) when that is one
// of the four, else from the legacy `scope`: a team input gives "team", a league
// input or a non-empty `league_any` "league", anything else "all".
std::string _rule_scope_mode(const qiv::Json& rule);
int rule_scope_priority(const qiv::Json& rule);

// gid, phase and market, each as trimmed text, joined by ":".
std::string cross_rule_group_key(const qiv_rule_runner_v3_3::GameRecord& game, const qiv::Json& rule);
std::string cross_rule_group_key(std::string_view gid, const qiv::Json& rule);

// "O"/"U" from the bet target, else the side resolve_side gives without snapshot
// ("H"/"C"); "" when unresolved.
std::string effective_rule_direction(const qiv_rule_runner_v3_3::GameRecord& game, const qiv::Json& rule);

// A matched rule on a game. `rule` and `game` are shared with the caller's candidate;
// `fields` carries the caller's other values unchanged. The arbitration fills the
// annotations of its copies.
struct CrossRuleCandidate {
  std::shared_ptr<const qiv::Json> rule;
  std::shared_ptr<const qiv_rule_runner_v3_3::GameRecord> game;
  qiv::Json fields = qiv::Json::object();
  // Annotations.
  int sequence = -1;
  std::string group_key;
  std::string scope_mode;
  int scope_priority = 0;
  std::string direction;
};

struct CrossRuleOutcome {
  CrossRuleCandidate candidate;
  std::string status;  // "SUPPRESSED_SCOPE_OVERRIDE", "SUPPRESSED_DUPLICATE" or "RULE_CONFLICT"
};

struct CrossRuleDecision {
  std::string group_key;
  std::optional<CrossRuleCandidate> winner;
  std::vector<CrossRuleOutcome> outcomes;
  bool conflict = false;  // exactly when there is no winner
};

// One decision per group, groups in the order their key first occurs. Throws
// std::invalid_argument "cross-rule candidate requires rule and game objects" when a
// candidate lacks its rule map or its game (nothing is decided then).
std::vector<CrossRuleDecision> resolve_cross_rule_candidates(const std::vector<CrossRuleCandidate>& candidates);

}  // namespace qiv_rule_runner_v3_5_auto
