#pragma once
// The runner's main on fakes: the engine loaded in a packaged layout (engine_layout),
// every runner slot reset, a fake clock, the standard output captured through
// the runner's own stamping buffer (stamp "S"), and fakes for the cloud, the session
// recovery, the page check, the live read and the auto cycle.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_page.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "support/engine_layout.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace qiv::test {

class RunnerMain : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The captured lines, without their "[S] " stamp.
  std::vector<std::string> lines() const;
  std::string output() const { return out_.str(); }
  bool printed(const std::string& line) const;
  bool printed_containing(const std::string& part) const;

  // Cloud answers, one per require_saved call; an empty queue answers with the user.
  std::deque<std::function<void()>> cloud_failures_;
  std::string username_ = "tester";
  int cloud_checks_ = 0;

  // Recovery: each call gives a new socket bound to `recover_target_`.
  std::vector<std::string> recover_reasons_;
  std::vector<std::shared_ptr<qiv_pc_mobile_runner::PageSocket>> sockets_;
  std::string recover_target_ = "T1";

  // Page check: counts passes; the user interrupts at pass `stop_at_pass_`; `page_fault_`
  // (when set) runs inside the check of the pass it names.
  int page_checks_ = 0;
  int stop_at_pass_ = 3;
  std::function<void(int pass)> page_fault_;

  int live_reads_ = 0;
  std::function<void(int read)> live_fault_;
  int cycles_ = 0;
  std::vector<double> prematch_read_times_;

  std::shared_ptr<FakeClock> clock_;

 private:
  std::shared_ptr<Clock> previous_clock_;
  std::stringbuf out_;
  std::unique_ptr<qiv_pc_mobile_runner::TimestampedRuntimeStream> stream_;
  std::streambuf* previous_cout_ = nullptr;
};

// A valid live total rule (over), with `extra` merged in.
inline Json live_rule(const std::string& id, const Json& extra = Json::object()) {
  return valid_rule(id, "total", "O", extra);
}

}  // namespace qiv::test
