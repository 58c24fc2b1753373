#pragma once
// The two actions of a maintenance episode while the page still shows maintenance: one
// numbered probe round of the site, counted towards the recovery proofs, and the one
// cache-bypassing navigation of the bound page back to the site root after two proofs
// in a row, rationed by its cooldown.
#include <string>

#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"

namespace qiv_pc_mobile_runner {

inline constexpr int PC_MAINTENANCE_RECOVERY_PROOFS = 2;
inline constexpr double PC_MAINTENANCE_NAVIGATION_COOLDOWN_SECONDS = 120;
inline constexpr double PC_MAINTENANCE_NAVIGATION_COMMAND_SECONDS = 8;

// Runs the site probe (through maintenance_slots().probe_site_recovery) with a fresh
// probe detail record and returns the round's outcome word; prints the START, ERROR and
// RESULT lines. Page-target and browser-identity failures and the user's interrupt pass
// out (no ERROR or RESULT line then); every other failure is PROBE_NETWORK_ERROR.
std::string _pc_run_maintenance_probe(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending,
                                      PCLoginPageTracker& tracker);

// Navigates the bound page to the site root with the browser cache off for that one
// navigation, when two proofs stand and the cooldown has passed. True when the command
// was accepted. A socket of an older target generation throws before anything is sent.
bool _pc_fresh_reload_after_maintenance_once(qiv::platform::WebSocket& ws,
                                             qiv_single_bet_test_v1_5::PendingEventQueue* pending,
                                             PCLoginPageTracker& tracker);

}  // namespace qiv_pc_mobile_runner
