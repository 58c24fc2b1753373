#pragma once
// Ground of the auto-cycle tests: the engine loaded in its own layout, a fresh state
// file and a fake clock per test, live games with both markets, and rules.
#include <string>
#include <vector>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "support/engine_layout.hpp"
#include "support/state_file_test.hpp"

namespace qiv::test {

using qiv_rule_runner_v3_3::GameRecord;

// A live game at "2H^70", 1:0, handicap 0.5 and total 2.5 with odds on both sides.
inline GameRecord live_game(const std::string& gid, const std::string& home = "北港联",
                            const std::string& away = "东城竞技") {
  GameRecord g;
  g.gid = gid;
  g.gidm = "M" + gid;
  g.lid = "100021";
  g.league = "英格兰超级联赛";
  g.home = home;
  g.away = away;
  g.strong = "H";
  g.clock = "2H^70";
  g.minute = 70;
  g.score_h = 1;
  g.score_c = 0;
  g.handicap_line = "0.5";
  g.handicap_magnitude = 0.5;
  g.home_handicap = -0.5;
  g.away_handicap = 0.5;
  g.home_odds = 0.92;
  g.away_odds = 0.94;
  g.total_line = "2.5";
  g.total_value = 2.5;
  g.over_odds = 0.9;
  g.under_odds = 0.96;
  g.match_half = 2;
  return g;
}

// A live total rule on the under for every game ("all"), from minute 65.
inline Json under_rule(const std::string& id, const Json& extra = Json::object()) {
  Json r = valid_rule(id, "total", "U",
                      Json{{"conditions", Json::array({Json{{"field", "minute"}, {"op", ">="}, {"value", 65}}})}});
  r.update(extra);
  return r;
}

// The match scope that names one game.
inline Json match_scope_of(const GameRecord& g) {
  return Json{{"version", 1},
              {"mode", "match"},
              {"items", Json::array({Json{{"match_id", g.gidm}, {"display_name", g.home + " vs " + g.away}}})}};
}

// Both live total directions verified, as the shipped file has them.
inline Json verified_markets() {
  return Json{{"live_total",
               {{"O", {{"verified", true}, {"chose_team", "C"}, {"rtype", "ROUC"}}},
                {"U", {{"verified", true}, {"chose_team", "H"}, {"rtype", "ROUH"}}}}}};
}

class AutoCycleTest : public StateFileTest {
 protected:
  void SetUp() override {
    StateFileTest::SetUp();
    state_ = qiv_rule_runner_v3_3::new_state();
  }
  void event(const std::string& key, const Json& fields) { state_["events"][key] = fields; }

  Json state_;
};

}  // namespace qiv::test
