#pragma once
// The engine state file in a fresh folder and a fake default clock for one test, and
// what a call printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace qiv::test {

class StateFileTest : public ::testing::Test {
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

  // Runs `f` and returns what it printed; a failure of `f` passes on, the capture ended.
  template <class F>
  static std::string printed(F&& f) {
    ::testing::internal::CaptureStdout();
    try {
      f();
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      throw;
    }
    return ::testing::internal::GetCapturedStdout();
  }

  TempDir dir_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();

 private:
  std::filesystem::path previous_path_;
  std::shared_ptr<Clock> previous_clock_;
};

}  // namespace qiv::test
