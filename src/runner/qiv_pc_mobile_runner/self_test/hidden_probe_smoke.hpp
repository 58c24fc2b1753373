#pragma once
// The hidden-probe stage of the maintenance-recovery self-test: the runner's landing
// check in a hidden background tab run unchanged against a RawProbeWorld, fourteen
// fixed situations and a hundred runs in a row, one verdict entry each.
#include <functional>
#include <string>
#include <vector>

#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_pc_mobile_runner/self_test/raw_probe_world.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

// The landing check under test: (tracker, state before the check) -> probe class. The
// self-test hands it no page socket and a new tracker per run.
using SmokeLandingCheckFn = std::function<std::string(PCLoginPageTracker& tracker, const qiv::Json& before_context)>;

struct HiddenFixtureRun {
  std::vector<std::string> verdicts;
  std::vector<PCLoginPageTracker> trackers;
  std::string output;
};

inline constexpr std::string_view HIDDEN_PROBE_LOGIN_MESSAGE = "hidden probe must not enter login submission";

// `repeats` landing checks in a row on `world`, with the Chrome identity, the WebSocket
// connect, the clock, the betting path and both login submits substituted for the run
// and put back afterwards, also on failure. Fails (SmokeCheckFailed) when the bound
// target or its generation moved, a guard or a blocked login was reached, or a held
// write was let through.
HiddenFixtureRun run_hidden_fixture(RawProbeWorld& world, const SmokeLandingCheckFn& check, int repeats = 1);

// Runs the fourteen cases and the leak check, adding their entries to `results`; the
// first failed check ends it (SmokeCheckFailed, std::out_of_range for a lookup).
void run_hidden_probe_cases(qiv::Json& results, const SmokeLandingCheckFn& check);

}  // namespace qiv_pc_mobile_runner
