#pragma once
// Live game records from the site's live list.
#include <string_view>
#include <vector>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

// One GameRecord per open master row of a game in play, in document order. Throws
// XmlParseError when `body` is not well-formed XML.
std::vector<GameRecord> read_live_games(std::string_view body);

// The same records in their JSON form (a list of objects with fixed keys).
qiv::Json parse_live_games(std::string_view body);

}  // namespace qiv_rule_runner_v3_3
