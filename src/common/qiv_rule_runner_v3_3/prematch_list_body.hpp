#pragma once
// The request body of today's pre-match game list.
#include <string>

namespace qiv_rule_runner_v3_3 {

// get_game_list for today's pre-match games (date "0", showtype "today", rtype "r",
// filter "FT"), built from the site session of the moment.
std::string prematch_list_body();

}  // namespace qiv_rule_runner_v3_3
