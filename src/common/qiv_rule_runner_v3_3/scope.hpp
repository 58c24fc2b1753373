#pragma once
// A rule's legacy `scope` (all games, today's games, one league, any of several leagues,
// one team at home, away or either) tested against a game, and the rule's bet target
// turned into the side to bet on. Names are compared by their `norm` keys, never by
// substring. All pure.
#include <string>
#include <string_view>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

// Whether `actual` has the same name key as one of `aliases` (a list; anything else is
// no aliases). Aliases blank after trimming are skipped; a non-text alias counts by its
// text form.
bool name_matches(std::string_view actual, const qiv::Json& aliases);

// The base scope test (what the `scope_matches` slot holds until it is replaced).
// False unless the scope has at least one of `all`, `session_day`, a league input or a
// team input set, and every league and team requirement it states holds for the game.
bool scope_matches_direct(const GameRecord& game, const qiv::Json& rule);

// "H" or "C": the side on which the club of the scope's `team` item plays in this game;
// the empty text when there is no team item or it matches both clubs or neither.
std::string selected_team_side(const GameRecord& game, const qiv::Json& rule);

// The side to bet on for the rule's `bet_target`: "H", "C", or the empty text when no
// side can be chosen now. `snapshot` (the stored cross-phase giver record, or nullptr)
// is read only for "pregame_giver".
std::string resolve_side(const GameRecord& game, const qiv::Json& rule, const qiv::Json* snapshot = nullptr);

}  // namespace qiv_rule_runner_v3_3
