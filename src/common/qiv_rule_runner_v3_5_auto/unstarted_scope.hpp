#pragma once
// Rules limited to today's matches that had not started when the rule was switched on
// (`scope.unstarted_at_activation`): the eligible matches are fixed once, at the first
// pre-match read with the rule valid, in the state document's `snapshots` map, and
// never widened. A game passes such a rule only when it is in that list.
#include <string>
#include <vector>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// "UNSTARTED_SCOPE:" + the rule's id as text.
std::string _unstarted_snapshot_key(const qiv::Json& rule);

// {gid, gidm, home, away, datetime} of a game, as texts.
qiv::Json _match_identity(const qiv_rule_runner_v3_3::GameRecord& game);

// Stores each flagged rule's missing snapshot from the pre-match games in scope (one
// save and one "[未开赛快照]" line per snapshot, in rule order); true when one was stored.
bool capture_unstarted_scope_snapshots(qiv::Json& state,
                                       const std::vector<qiv_rule_runner_v3_3::GameRecord>& prematch_games,
                                       const qiv::Json& rules);

// Whether the rule carries the flag `scope.unstarted_at_activation`.
bool _unstarted_scope_flagged(const qiv::Json& rule);

// True for a rule without the flag; else whether the game is in the rule's snapshot by
// gid, by gidm, or by both name keys (home to home, away to away). No snapshot: false.
bool unstarted_scope_matches(const qiv::Json& state, const qiv_rule_runner_v3_3::GameRecord& game,
                             const qiv::Json& rule);

}  // namespace qiv_rule_runner_v3_5_auto
