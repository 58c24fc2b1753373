#pragma once
// The self-tests' time: a clock whose monotonic reading, sleep and (optionally) wall
// clock are functions of the fixture, installed as the process's default clock so
// that every wait of the code under test runs on virtual seconds.
#include <chrono>
#include <functional>
#include <memory>

#include "qiv_pc_mobile_runner/self_test/slot_patches.hpp"
#include "util/clock.hpp"

namespace qiv_pc_mobile_runner {

// The virtual clock of one simulated browser: `now` in seconds from 0.0; only sleep
// moves it.
struct ProbeClock {
  double now = 0.0;
  double read() const { return now; }
  void sleep(double seconds) { now += seconds; }
};

class VirtualClock final : public qiv::Clock {
 public:
  using Read = std::function<double()>;
  using Sleep = std::function<void(double)>;
  // `wall`: seconds since the epoch; none keeps the real wall clock.
  VirtualClock(Read monotonic, Sleep sleep, Read wall = nullptr)
      : monotonic_(std::move(monotonic)), sleep_(std::move(sleep)), wall_(std::move(wall)) {}

  SystemTime now() const override;
  SteadyTime monotonic() const override;
  void sleep_for(std::chrono::milliseconds d) override;

 private:
  Read monotonic_;
  Sleep sleep_;
  Read wall_;
};

// Installs `clock` as the default clock through `patches`.
void patch_default_clock(SlotPatches& patches, std::shared_ptr<qiv::Clock> clock);

}  // namespace qiv_pc_mobile_runner
