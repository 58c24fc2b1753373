#pragma once
// Rules of the two monitor-only kinds, as the rule parser writes them.
#include "util/json_file.hpp"

namespace qiv::test {

// R7 (id "r7"): remember the pre-match giver of at least one goal, watch it live two
// goals behind.
inline Json cross_phase_rule() {
  return Json{{"id", "r7"},
              {"name", "R7"},
              {"phase", "cross_phase"},
              {"market", "handicap"},
              {"bet_target", "pregame_giver"},
              {"stake", 50},
              {"scope", {{"all", true}}},
              {"snapshot", {{"when", "kickoff_minus_1m"}, {"remember", "handicap_giver"}}},
              {"conditions", Json::array({Json{{"field", "target_goal_diff"}, {"op", "<="}, {"value", -2.0}}})}};
}

}  // namespace qiv::test
