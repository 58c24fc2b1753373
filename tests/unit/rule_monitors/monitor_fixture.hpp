#pragma once
// State file in a fresh folder, a fixed clock, and the rules and games the monitor
// tests share.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../rule_evaluation/engine_fixture.hpp"
#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace qiv::test {

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_path_ = qiv_rule_runner_v3_3::STATE_PATH();
    qiv_rule_runner_v3_3::set_STATE_PATH(state_path());
    previous_clock_ = set_default_clock(clock_);
  }
  void TearDown() override {
    set_default_clock(previous_clock_);
    qiv_rule_runner_v3_3::set_STATE_PATH(previous_path_);
  }

  std::filesystem::path state_path() const { return dir_ / "state.json"; }
  std::string state_bytes() const { return read_all(state_path()); }
  Json reload() const { return qiv_rule_runner_v3_3::load_state(state_path()); }

  // Runs `f` and returns what it printed.
  template <class F>
  static std::string printed(F&& f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
  }

  TempDir dir_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();

 private:
  std::filesystem::path previous_path_;
  std::shared_ptr<Clock> previous_clock_;
};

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
