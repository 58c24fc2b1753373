// The console of the hand-started tools: stop requests, waits, prompts, redirection.
#include "util/console_io.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <iostream>
#include <sstream>

#include "util/clock.hpp"

namespace qiv {
namespace {

// A fake clock that asks to stop once `after` of sleeping has passed.
class StoppingClock final : public Clock {
 public:
  explicit StoppingClock(std::chrono::milliseconds after) : after_(after) {}
  SystemTime now() const override { return fake_.now(); }
  SteadyTime monotonic() const override { return fake_.monotonic(); }
  void sleep_for(std::chrono::milliseconds d) override {
    fake_.advance(d);
    slept_ += d;
    if (slept_ >= after_) request_console_stop();
  }
  std::chrono::milliseconds slept() const { return slept_; }

 private:
  FakeClock fake_;
  std::chrono::milliseconds after_, slept_{0};
};

class ConsoleIo : public ::testing::Test {
 protected:
  void SetUp() override { reset_console_stop(); }
  void TearDown() override {
    reset_console_stop();
    set_default_clock(std::make_shared<SystemClock>());
  }
};

TEST_F(ConsoleIo, SleepEndsAtTheStopRequest) {
  auto clock = std::make_shared<StoppingClock>(std::chrono::milliseconds(2500));
  set_default_clock(clock);
  EXPECT_NO_THROW(console_sleep(std::chrono::seconds(2)));
  EXPECT_EQ(clock->slept(), std::chrono::milliseconds(2000));
  EXPECT_THROW(console_sleep(std::chrono::seconds(5)), ConsoleStopped);
  EXPECT_LT(clock->slept(), std::chrono::milliseconds(2700));  // stopped within one step
  EXPECT_THROW(console_sleep(std::chrono::milliseconds(0)), ConsoleStopped);
}

TEST_F(ConsoleIo, PromptsReadLinesAndSeeStopsAndTheEnd) {
  std::ostringstream out;
  {
    CoutRedirect redirect(out);
    std::istringstream in("ARM\r\n second \n");
    EXPECT_EQ(console_prompt(in, "问："), "ARM");
    EXPECT_EQ(console_prompt(in, "再问："), " second ");
    EXPECT_THROW(console_prompt(in, "末："), ConsoleInputEnded);
    std::istringstream more("x\n");
    request_console_stop();
    EXPECT_THROW(console_prompt(more, "停："), ConsoleStopped);
  }
  EXPECT_EQ(out.str(), "问：再问：末：");
}

TEST_F(ConsoleIo, InterruptSignalRequestsTheStop) {
  install_console_stop();
  EXPECT_FALSE(console_stop_requested());
  ::raise(SIGINT);
  EXPECT_TRUE(console_stop_requested());
  ::signal(SIGINT, SIG_DFL);
}

}  // namespace
}  // namespace qiv
