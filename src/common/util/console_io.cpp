/*
 * Implements the console stop flag, stoppable waits and prompts, and the std::cout redirect. One
 * atomic flag is set by request_console_stop, or by the interrupt handler once
 * install_console_stop ran. Every wait and prompt checks the flag before and after it blocks and
 * turns it into ConsoleStopped.
 */
#include "util/console_io.hpp"

#include <algorithm>
#include <atomic>
#include <iostream>

#include "platform/console_interrupt.hpp"
#include "util/clock.hpp"

namespace qiv {
namespace {

std::atomic<bool> g_stop{false};
// The handler writes the flag from a signal context, which needs a lock-free atomic.
static_assert(std::atomic<bool>::is_always_lock_free);

void stop_from_signal() { g_stop.store(true, std::memory_order_relaxed); }

}  // namespace

void request_console_stop() { g_stop.store(true); }
bool console_stop_requested() { return g_stop.load(); }
void reset_console_stop() { g_stop.store(false); }
void install_console_stop() { platform::on_console_interrupt(stop_from_signal); }

void throw_if_console_stopped() {
  if (console_stop_requested()) throw ConsoleStopped();
}

void console_sleep(std::chrono::milliseconds d) {
  using std::chrono::milliseconds;
  throw_if_console_stopped();
  Clock& clock = default_clock();
  const auto end = clock.monotonic() + d;
  for (auto now = clock.monotonic(); now < end; now = clock.monotonic()) {
    // Steps are at most 100 ms so that a stop is seen quickly. The extra 1 ms keeps a rest below 1
    // ms from truncating to a zero sleep: with 0.4 ms left, the loop sleeps 1 ms and ends.
    clock.sleep_for(std::min(milliseconds(100), std::chrono::duration_cast<milliseconds>(end - now) + milliseconds(1)));
    throw_if_console_stopped();
  }
}

HookSlot<void()>& interrupt_check_slot() {
  static HookSlot<void()> slot([] {});
  return slot;
}

void check_interrupt() { interrupt_check_slot().get()(); }

std::string console_prompt(std::istream& in, const std::string& prompt) {
  throw_if_console_stopped();
  std::cout << prompt << std::flush;
  std::string line;
  if (!std::getline(in, line)) {
    // A read broken off by a stop request also fails the stream, so the stop is reported ahead of
    // end of input.
    throw_if_console_stopped();
    throw ConsoleInputEnded();
  }
  throw_if_console_stopped();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

CoutRedirect::CoutRedirect(std::ostream& out) {
  if (&out != &std::cout) previous_ = std::cout.rdbuf(out.rdbuf());
}

CoutRedirect::~CoutRedirect() {
  // Flushing first sends what is still buffered to the redirected stream before the original
  // buffer comes back. previous_ stays null when nothing was swapped.
  std::cout.flush();
  if (previous_) std::cout.rdbuf(previous_);
}

}  // namespace qiv
