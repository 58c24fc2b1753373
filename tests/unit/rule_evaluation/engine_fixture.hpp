#pragma once
// Game records and rules for the evaluation tests.
#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv::test {

using qiv_rule_runner_v3_3::GamePhase;
using qiv_rule_runner_v3_3::GameRecord;

// A live game at minute 67, 1:0, handicap 0.5 given by the home side, total 2.5.
inline GameRecord live_game() {
  GameRecord g;
  g.gid = "8001";
  g.gidm = "7001";
  g.lid = "100021";
  g.league = "英超";
  g.home = "A";
  g.away = "B";
  g.strong = "H";
  g.phase = GamePhase::kLive;
  g.clock = "2H^67";
  g.minute = 67;
  g.score_h = 1;
  g.score_c = 0;
  g.home_red_cards = 0;
  g.away_red_cards = 0;
  g.handicap_line = "0.5";
  g.handicap_magnitude = 0.5;
  g.home_handicap = -0.5;
  g.away_handicap = 0.5;
  g.home_odds = 0.9;
  g.away_odds = 0.96;
  g.total_line = "2.5";
  g.total_value = 2.5;
  g.over_odds = 0.95;
  g.under_odds = 0.85;
  return g;
}

inline GameRecord prematch_game() {
  GameRecord g = live_game();
  g.phase = GamePhase::kPrematch;
  g.clock = "03:00p";
  g.minute = g.score_h = g.score_c = g.home_red_cards = g.away_red_cards = std::nullopt;
  g.minutes_to_kickoff = 42.0;
  return g;
}

// A rule of the given market and target over all games, without conditions.
inline Json rule_of(const char* market, const char* target, Json conditions = Json::array()) {
  return Json{{"name", "R1"},      {"phase", "live"},         {"market", market}, {"bet_target", target},
              {"stake", 50},       {"scope", {{"all", true}}}, {"conditions", std::move(conditions)}};
}

}  // namespace qiv::test
