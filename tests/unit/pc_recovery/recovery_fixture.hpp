#pragma once
// The recovery parts on fakes: every runner and recovery slot reset, a fake clock whose
// waits are recorded, the page-target binding empty, standard output captured, and a
// stop that ends a loop which would otherwise go on (a fake throws StopRecovery).
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qiv_pc_mobile_runner/recovery/recovery_slots.hpp"
#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "support/fake_page.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace qiv::test {

using platform::WebSocket;

// Ends a test's recovery loop; no std::exception, so no recovery handler takes it.
struct StopRecovery {};

// A fake clock that records the length of every wait.
class WaitRecordingClock final : public Clock {
 public:
  SystemTime now() const override { return fake_.now(); }
  SteadyTime monotonic() const override { return fake_.monotonic(); }
  void sleep_for(std::chrono::milliseconds d) override {
    slept_ms += d.count();
    fake_.advance(d);
  }
  long long slept_ms = 0;

 private:
  FakeClock fake_;
};

class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qiv_pc_mobile_runner::reset_runner_slots();
    qiv_pc_mobile_runner::reset_recovery_slots();
    qiv_pc_mobile_runner::_reset_target_binding_state();
    previous_clock_ = set_default_clock(clock_);
    previous_cout_ = std::cout.rdbuf(out_.rdbuf());
  }
  void TearDown() override {
    std::cout.rdbuf(previous_cout_);
    set_default_clock(previous_clock_);
    qiv_pc_mobile_runner::_reset_target_binding_state();
    qiv_pc_mobile_runner::reset_recovery_slots();
    qiv_pc_mobile_runner::reset_runner_slots();
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (auto& line : text::split(out_.str(), "\n"))
      if (!line.empty()) out.push_back(line);
    return out;
  }
  bool printed(const std::string& line) const {
    for (const auto& l : lines())
      if (l == line) return true;
    return false;
  }
  int count_containing(const std::string& part) const {
    int n = 0;
    for (const auto& l : lines())
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }
  // Whole seconds waited so far (the clock sleeps in slices of at most 100 ms).
  double waited() const { return static_cast<double>(clock_->slept_ms) / 1000.0; }

  // The site's game list with one game, and its logged-out reply.
  static std::string game_list() {
    return "<serverresponse><totalDataCount>1</totalDataCount><ec><game><GID>1</GID><TEAM_H>A</TEAM_H>"
           "<TEAM_C>B</TEAM_C></game></ec></serverresponse>";
  }
  static std::string logged_out_reply() {
    return "<serverresponse><code>error</code><msg>doubleLogin</msg></serverresponse>";
  }

  std::shared_ptr<WaitRecordingClock> clock_ = std::make_shared<WaitRecordingClock>();

 private:
  std::shared_ptr<Clock> previous_clock_;
  std::ostringstream out_;
  std::streambuf* previous_cout_ = nullptr;
};

}  // namespace qiv::test
