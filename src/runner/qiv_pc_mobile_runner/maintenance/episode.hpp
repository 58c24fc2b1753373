#pragma once
// One website-maintenance episode: AUTO paused and the execution gate closed while the
// page is re-read, the site probed, and the page navigated back after repeated proofs.
#include <functional>

#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

inline constexpr double PC_MAINTENANCE_POLL_SECONDS = 30;
inline constexpr double PC_MAINTENANCE_SLOW_POLL_SECONDS = 60;
inline constexpr double PC_MAINTENANCE_SLOW_AFTER_SECONDS = 300;
inline constexpr double PC_MAINTENANCE_HEARTBEAT_SECONDS = 300;
inline constexpr double PC_MAINTENANCE_SIGNAL_POLL_SECONDS = 0.25;

// Runs one episode for the classification record that found the maintenance; returns
// when the page reads without maintenance (the latch is released), the bound target
// changed, or a target-health or browser-identity failure ended it. The episode's own
// page socket is closed at every end and never handed back; other failures and the
// user's interrupt pass out.
void pc_wait_for_website_maintenance(const qiv::Json& details);

// Waits up to `poll_seconds` in slices of 0.25 s, looking for the control program's
// browser recovery flag before each slice (so even a wait of 0 consumes a flag that is
// there). True when the flag cut the wait short, false when the time ran out.
// `clock` (monotonic seconds) and `sleeper` default to the process-wide clock and the
// runner's interruptible sleep.
bool pc_wait_for_maintenance_poll(double poll_seconds = PC_MAINTENANCE_POLL_SECONDS,
                                  std::function<double()> clock = nullptr,
                                  std::function<void(double)> sleeper = nullptr);

}  // namespace qiv_pc_mobile_runner
