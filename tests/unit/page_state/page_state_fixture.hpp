#pragma once
// Ground of the page-state unit tests: a fake clock, an empty tracker table and binding
// state, and page sockets bound to target ids the test names.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/fake_page.hpp"
#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "util/clock.hpp"

namespace qiv::test {

class PageStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qiv_pc_mobile_runner::_reset_target_binding_state();
    qiv_pc_mobile_runner::_reset_login_page_trackers();
    previous_clock_ = set_default_clock(clock_);
  }
  void TearDown() override {
    set_default_clock(previous_clock_);
    qiv_pc_mobile_runner::_reset_login_page_trackers();
    qiv_pc_mobile_runner::_reset_target_binding_state();
  }

  // A socket bound to `target_id` as the page binding binds one.
  std::shared_ptr<qiv_pc_mobile_runner::PageSocket> bind(const std::string& target_id) {
    auto ws = fake_page();
    qiv_pc_mobile_runner::_bind_page_target_generation(*ws, target_id);
    qiv_pc_mobile_runner::set_bound_target_id(target_id);
    return ws;
  }
  void advance(std::chrono::milliseconds d) { clock_->advance(d); }

  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::shared_ptr<Clock> previous_clock_;
};

}  // namespace qiv::test
