#pragma once
// Live game records from the site's live list.
#include <string_view>

#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

// One GameRecord (a JSON object with fixed keys) per open master row of a game in
// play, in document order. Throws XmlParseError when `body` is not well-formed XML.
qiv::Json parse_live_games(std::string_view body);

}  // namespace qiv_rule_runner_v3_3
