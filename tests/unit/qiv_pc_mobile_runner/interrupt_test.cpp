/*
 * Tests the runner's user interrupt. After a console stop is requested, throw_if_user_interrupted
 * throws UserInterrupt, which passes through handlers that catch std::exception. It also ends
 * runner_sleep at the next step, and it ends a CDP call's wait once it is installed in
 * interrupt_check_slot. The console stop request is global, so the fixture clears it before and
 * after every test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "support/fake_page.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/clock.hpp"
#include "util/console_io.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

class UserInterruptTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_console_stop(); }
  void TearDown() override { reset_console_stop(); }
};

// The inner catch of std::exception never sees UserInterrupt, so UserInterrupt does not derive
// from std::exception. ADD_FAILURE is reached only if nothing was thrown.
TEST_F(UserInterruptTest, IsNoFailureForHandlersOfFailures) {
  request_console_stop();
  bool failure_handler_ran = false;
  try {
    try {
      r::throw_if_user_interrupted();
    } catch (const std::exception&) {
      failure_handler_ran = true;
    }
    ADD_FAILURE() << "the interrupt did not pass";
  } catch (const r::UserInterrupt&) {
  }
  EXPECT_FALSE(failure_handler_ran);
}

TEST_F(UserInterruptTest, EndsARunnerSleepAtItsNextStep) {
  // Each sleep advances FakeClock instead of waiting. Once two seconds have passed since start, it
  // requests a stop.
  class StoppingClock final : public Clock {
   public:
    SystemTime now() const override { return fake.now(); }
    SteadyTime monotonic() const override { return fake.monotonic(); }
    void sleep_for(std::chrono::milliseconds d) override {
      fake.advance(d);
      if (fake.monotonic() - start >= std::chrono::seconds(2)) request_console_stop();
    }
    FakeClock fake;
    SteadyTime start = fake.monotonic();
  };
  auto clock = std::make_shared<StoppingClock>();
  auto previous = set_default_clock(clock);
  // Thirty seconds are asked for, but the stop arrives after two. The bounds below show that the
  // sleep checks after each step and ends within 200 ms of the stop.
  EXPECT_THROW(r::runner_sleep(30), r::UserInterrupt);
  set_default_clock(previous);
  const auto slept = clock->fake.monotonic() - clock->start;
  EXPECT_GE(slept, std::chrono::seconds(2));
  EXPECT_LT(slept, std::chrono::milliseconds(2200));
}

TEST_F(UserInterruptTest, EndsTheWaitOfACdpCallOnceTheRunnersCheckIsInstalled) {
  auto ws = fake_page();  // never answers
  {
    // ScopedHook installs the runner's check only inside this block.
    ScopedHook<void()> check(interrupt_check_slot(), r::throw_if_user_interrupted);
    request_console_stop();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(qiv_single_bet_test_v1_5::cdp_call_direct(*ws, "Runtime.evaluate", Json::object(), nullptr, 30, nullptr),
                 r::UserInterrupt);
    // The call's own timeout is 30 s, so ending under 5 s shows that the interrupt cut the wait
    // short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  // Without the runner's check the call only times out.
  EXPECT_THROW(qiv_single_bet_test_v1_5::cdp_call_direct(*ws, "Runtime.evaluate", Json::object(), nullptr, 0.01, nullptr),
               qiv_single_bet_test_v1_5::CdpTimeout);
}

}  // namespace
}  // namespace qiv::test
