#pragma once
// Pre-match game records from the site's "today" list.
#include <string_view>
#include <vector>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

// One GameRecord per master row of a game not in play and not closed, in document
// order, with `minutes_to_kickoff` on the site's own clock (none when unreadable).
// Throws XmlParseError when `body` is not well-formed XML.
std::vector<GameRecord> read_prematch_games(std::string_view body);

// The same records in their JSON form (a list of objects with fixed keys).
qiv::Json parse_prematch_games(std::string_view body);

}  // namespace qiv_rule_runner_v3_3
