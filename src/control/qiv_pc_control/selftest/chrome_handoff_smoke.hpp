#pragma once
// The browser hand-off self-test (QIV_PC_COMPILED_CHROME_HANDOFF_SMOKE): the window's
// real embedded-browser operations and the real Chrome identity checks, driven
// through 13 scenarios on a bare window against the simulated world of
// handoff_world.hpp, with every dangerous entry point bound to `forbidden` for the
// run. Nothing real is touched: no process, browser, window system, network or file.
#include <memory>

#include "qiv_pc_control/selftest/handoff_world.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_control::selftest {

// Refuses with std::runtime_error "CHROME_HANDOFF_SMOKE_GUARD_REQUIRED" unless
// QIV_PC_COMPILED_SMOKE_TEST is on (before anything is built); otherwise runs the
// self-test on a new world.
qiv::Json run_compiled_chrome_handoff_smoke();

// The run on `world` (its recorders stay readable afterwards): installs the
// replacement table, runs the scenarios and the final checks, puts every entry point
// back and checks that each is again the very binding it found. Returns the result
// record {ok, scenario_count, scenarios, real_app_methods, real_identity_validation,
// dependencies_restored, unsafe_calls, funding_calls}; raises std::runtime_error
// "CHROME_HANDOFF_SMOKE_<reason>" at the first failed check (an error of another kind
// escaping a window operation passes unchanged). The entry points are back either way.
qiv::Json run_chrome_handoff_smoke(const std::shared_ptr<HandoffWorld>& world);

}  // namespace qiv_pc_control::selftest
