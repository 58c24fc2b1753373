#pragma once
// Ground of the maintenance episode tests: a user data folder of their own, the
// page-target binding and the login-page trackers empty, the maintenance and
// login-state slots at their defaults, the runner's output captured and a fake
// process-wide clock.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "qiv_pc_mobile_runner/login_state/login_state_slots.hpp"
#include "qiv_pc_mobile_runner/maintenance/hidden_landing.hpp"
#include "qiv_pc_mobile_runner/maintenance/maintenance_slots.hpp"
#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "support/fake_browser_socket.hpp"
#include "support/occurrences.hpp"
#include "support/target_binding_test.hpp"

namespace qiv::test {

// The page evidence of a usable login page at `url` (the probe tab's view of it).
inline Json ready_login_page(const std::string& url, const std::string& title) {
  return {{"documentUrl", url},
          {"title", title},
          {"readyState", "complete"},
          {"login", {{"user", true}, {"password", true}, {"submit", true}}},
          {"loginButtonHitTest", true},
          {"loginButtonEnabled", true},
          {"loadingOverlayVisible", false},
          {"kick", {{"blockingVisible", false}}},
          {"authenticated", Json::object()},
          {"maintenanceSignals", Json::array()}};
}

class MaintenanceTest : public TargetBindingTest {
 protected:
  void SetUp() override {
    TargetBindingTest::SetUp();
    reset_all();
    testing::internal::CaptureStdout();
    capturing_ = true;
  }
  void TearDown() override {
    // Failures reported while the output was captured are in it.
    if (capturing_ && HasFailure()) std::cout << output();
    output();
    reset_all();
    TargetBindingTest::TearDown();
  }
  // Everything printed so far (the capture ends at the first call).
  const std::string& output() {
    if (capturing_) out_ = testing::internal::GetCapturedStdout();
    capturing_ = false;
    return out_;
  }

  ScopedFakeClock time;

 private:
  static void reset_all() {
    qiv_pc_mobile_runner::reset_maintenance_slots();
    qiv_pc_mobile_runner::reset_login_state_slots();
    qiv_pc_mobile_runner::reset_runner_slots();
    qiv_pc_mobile_runner::_reset_login_page_trackers();
    qiv_pc_mobile_runner::_reset_unconfirmed_probe_target();
  }
  bool capturing_ = false;
  std::string out_;
};

}  // namespace qiv::test
