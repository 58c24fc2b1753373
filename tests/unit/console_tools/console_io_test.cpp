// The console of the hand-started tools: stop requests, waits, prompts, redirection.
#include "util/console_io.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <iostream>
#include <sstream>

#include "support/stopping_clock.hpp"
#include "util/clock.hpp"

namespace qiv {
namespace {

// Checks the console helpers of the hand-started tools. A stop request ends console_sleep and
// console_prompt with ConsoleStopped. Prompts drop the line ending and throw ConsoleInputEnded at
// the end of input, and SIGINT sets the stop flag once install_console_stop has run. The fixture
// clears the stop flag around each test and restores a system clock afterwards.
class ConsoleIo : public ::testing::Test {
 protected:
  void SetUp() override { reset_console_stop(); }
  void TearDown() override {
    reset_console_stop();
    set_default_clock(std::make_shared<SystemClock>());
  }
};

TEST_F(ConsoleIo, SleepEndsAtTheStopRequest) {
  auto clock = std::make_shared<test::PausingClock>(std::chrono::milliseconds(2500));
  set_default_clock(clock);
  EXPECT_NO_THROW(console_sleep(std::chrono::seconds(2)));
  EXPECT_EQ(clock->slept(), std::chrono::milliseconds(2000));
  // The 5 s wait is cut short before 2700 ms have been slept in total, and once stopped, even a
  // zero wait throws.
  EXPECT_THROW(console_sleep(std::chrono::seconds(5)), ConsoleStopped);
  EXPECT_LT(clock->slept(), std::chrono::milliseconds(2700));  // stopped within one step
  EXPECT_THROW(console_sleep(std::chrono::milliseconds(0)), ConsoleStopped);
}

TEST_F(ConsoleIo, PromptsReadLinesAndSeeStopsAndTheEnd) {
  std::ostringstream out;
  {
    CoutRedirect redirect(out);
    std::istringstream in("ARM\r\n second \n");
    // The trailing "\r\n" is dropped while inner spaces are kept, and each prompt is written
    // without a newline.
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
