/*
 * Turns the console stop request into UserInterrupt: the check throws, the sleep runs the check
 * before waiting and after each slice, and installing registers the check in interrupt_check_slot
 * for other loops.
 */
#include "util/user_interrupt.hpp"

#include <algorithm>
#include <chrono>

#include "util/clock.hpp"

namespace qiv {

void throw_if_user_interrupted() {
  if (console_stop_requested()) throw UserInterrupt{};
}

void interruptible_sleep(double seconds) {
  using std::chrono::milliseconds;
  throw_if_user_interrupted();
  Clock& clock = default_clock();
  const auto end = clock.monotonic() + std::chrono::duration_cast<Clock::SteadyTime::duration>(
                                           std::chrono::duration<double>(std::max(0.0, seconds)));
  for (auto now = clock.monotonic(); now < end; now = clock.monotonic()) {
    // The extra millisecond keeps a remainder below 1 ms from rounding to a zero-length sleep: 0.4
    // ms left sleeps 1 ms.
    clock.sleep_for(std::min(milliseconds(100), std::chrono::duration_cast<milliseconds>(end - now) + milliseconds(1)));
    throw_if_user_interrupted();
  }
}

void install_user_interrupt() {
  install_console_stop();
  interrupt_check_slot().set(throw_if_user_interrupted);
}

}  // namespace qiv
