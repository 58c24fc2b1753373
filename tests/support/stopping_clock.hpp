#pragma once
// A fake clock for the console tools: pauses pass at once, and once a given time of
// pausing has passed it asks the tools to stop (as Ctrl+C would).
#include <chrono>

#include "util/clock.hpp"
#include "util/console_io.hpp"

namespace qiv::test {

class PausingClock final : public Clock {
 public:
  explicit PausingClock(std::chrono::milliseconds stop_after = std::chrono::hours(1000)) : stop_after_(stop_after) {}
  SystemTime now() const override { return fake_.now(); }
  SteadyTime monotonic() const override { return fake_.monotonic(); }
  void sleep_for(std::chrono::milliseconds d) override {
    fake_.advance(d);
    slept_ += d;
    if (slept_ >= stop_after_) request_console_stop();
  }
  std::chrono::milliseconds slept() const { return slept_; }

 private:
  FakeClock fake_;
  std::chrono::milliseconds stop_after_, slept_{0};
};

}  // namespace qiv::test
