#pragma once
// Half-time score facts: the score seen while a match stood at the site's half-time
// marker ("MTIME^HT"), kept in the state document's `halftime_scores` under
// "GIDM:<gidm>" and "GID:<gid>" (each key its own copy) and attached to later games as
// halftime_score_h / halftime_score_c. Only a score seen at the marker is stored, and a
// fact is attached only to a game whose identity agrees with it.
#include <string>
#include <vector>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "qiv_rule_runner_v3_5_auto/raw_live_list.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

inline constexpr const char* HALFTIME_MARKER = "MTIME^HT";

// The game's keys, "GIDM:" first; none for a game without either id.
std::vector<std::string> _halftime_score_keys(const qiv_rule_runner_v3_3::GameRecord& game);
std::vector<std::string> _halftime_score_keys(const HalftimeRow& row);

// Whether a stored record (nullptr: none) belongs to the game (fact_identity_agrees);
// a record that is not a map never does.
bool _halftime_score_record_matches(const qiv_rule_runner_v3_3::GameRecord& game, const qiv::Json* record);

// Stores what every game at the marker with two whole, non-negative scores shows, under
// each of its keys, unless the entry there already holds the same (captured_at left out,
// member order ignored). Saves the state document once when any entry was written and
// returns whether one was. A state that is not a map, or a section that is not one,
// changes nothing (false). A failed save passes to the caller; the entries stay in the
// document for the next save.
bool capture_halftime_score_snapshots(qiv::Json& state, const std::vector<qiv_rule_runner_v3_3::GameRecord>& games);
bool capture_halftime_score_snapshots(qiv::Json& state, const std::vector<HalftimeRow>& rows);

// Sets halftime_score_h and halftime_score_c on each game from the first entry under its
// keys that belongs to it. A game for which no entry matches is left as it is; a
// matched entry whose scores do not read as whole numbers removes both keys from the
// game. Never writes the state document. Returns `games`.
std::vector<qiv_rule_runner_v3_3::GameRecord>& attach_halftime_score_snapshots(
    const qiv::Json& state, std::vector<qiv_rule_runner_v3_3::GameRecord>& games);

}  // namespace qiv_rule_runner_v3_5_auto
