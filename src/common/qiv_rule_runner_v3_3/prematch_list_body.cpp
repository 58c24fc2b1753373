/*
 * Builds today's pre-match list request from fixed parameters passed to the shared game-list body
 * builder.
 */
#include "qiv_rule_runner_v3_3/prematch_list_body.hpp"

#include "qiv_single_bet_test_v1_5/protocol_bodies.hpp"

namespace qiv_rule_runner_v3_3 {

std::string prematch_list_body() {
  return qiv_single_bet_test_v1_5::game_list_body({"0", "today", "r", "FT"});
}

}  // namespace qiv_rule_runner_v3_3
