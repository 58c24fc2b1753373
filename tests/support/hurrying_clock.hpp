#pragma once
// The real clock, except that once told to hurry every pause takes a tenth of its
// length and the clock moves on by the whole of it: a loop against a real browser and
// simulator runs its passes ten times as fast while page calls keep their real
// time-outs. Safe to switch from another thread.
#include <atomic>
#include <chrono>
#include <thread>

#include "util/clock.hpp"

namespace qiv::test {

class HurryingClock final : public Clock {
 public:
  SystemTime now() const override { return std::chrono::system_clock::now() + skipped(); }
  SteadyTime monotonic() const override { return std::chrono::steady_clock::now() + skipped(); }
  void sleep_for(std::chrono::milliseconds d) override {
    if (!hurry_) {
      std::this_thread::sleep_for(d);
      return;
    }
    const auto real = d / 10;
    std::this_thread::sleep_for(real);
    skipped_ms_ += (d - real).count();
  }
  void hurry(bool on) { hurry_ = on; }

 private:
  std::chrono::milliseconds skipped() const { return std::chrono::milliseconds(skipped_ms_.load()); }
  std::atomic<bool> hurry_{false};
  std::atomic<long long> skipped_ms_{0};
};

}  // namespace qiv::test
