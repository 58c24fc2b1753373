#pragma once
// State file in a fresh folder, a fixed clock, and the rules and games the monitor
// tests share.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../rule_evaluation/engine_fixture.hpp"
#include "support/state_file_test.hpp"

namespace qiv::test {

using MonitorTest = StateFileTest;

// A live game A vs B (gidm 501) at the given minute and score, without red cards.
inline GameRecord live_at(long long minute, long long home_goals = 0, long long away_goals = 0) {
  GameRecord g = live_game();
  g.gidm = "501";
  g.minute = minute;
  g.score_h = home_goals;
  g.score_c = away_goals;
  return g;
}

}  // namespace qiv::test
