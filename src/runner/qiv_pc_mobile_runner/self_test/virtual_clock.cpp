/*
 * Adapts seconds-based callbacks to qiv::Clock and swaps the process default clock through
 * SlotPatches, so it is put back along with the other patches.
 */
#include "qiv_pc_mobile_runner/self_test/virtual_clock.hpp"

namespace qiv_pc_mobile_runner {

namespace {

template <class TimePoint>
TimePoint at_seconds(double seconds) {
  // Converts seconds since the epoch, truncating to the time point's tick, e.g. 1.5 becomes 1500
  // with millisecond ticks.
  return TimePoint(std::chrono::duration_cast<typename TimePoint::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

qiv::Clock::SystemTime VirtualClock::now() const {
  // Without a wall callback the real system time is used.
  return wall_ ? at_seconds<SystemTime>(wall_()) : std::chrono::system_clock::now();
}

qiv::Clock::SteadyTime VirtualClock::monotonic() const { return at_seconds<SteadyTime>(monotonic_()); }

void VirtualClock::sleep_for(std::chrono::milliseconds d) { sleep_(std::chrono::duration<double>(d).count()); }

void patch_default_clock(SlotPatches& patches, std::shared_ptr<qiv::Clock> clock) {
  patches.patch_with([clock = std::move(clock)]() -> std::function<void()> {
    auto previous = qiv::set_default_clock(clock);
    return [previous] { qiv::set_default_clock(previous); };
  });
}

}  // namespace qiv_pc_mobile_runner
