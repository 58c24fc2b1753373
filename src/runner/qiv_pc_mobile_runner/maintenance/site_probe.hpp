#pragma once
// The first half of every maintenance probe round: one fresh read of the site root from
// inside the bound page (the page's own same-origin fetch, every cache bypassed, 10 s
// limit), classified by fixed text rules. The read alone never proves recovery: a
// bootstrap page or an ordinary site document goes on to the hidden landing check.
// The bound target context is taken before, after the read and after the landing
// check; any change answers PROBE_UNKNOWN.
#include <string>

#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"

namespace qiv_pc_mobile_runner {

inline constexpr double PC_MAINTENANCE_FETCH_TIMEOUT_SECONDS = 10;

// The page script with the site root (as a JSON string) and the limit in milliseconds
// filled in.
std::string _pc_maintenance_site_probe_script();

// One read of the site root into the tracker's probe detail record; an outcome word.
// Failures of the evaluation and of the context reads pass out to the probe round.
std::string _pc_probe_maintenance_site_recovery(qiv::platform::WebSocket& ws,
                                                qiv_single_bet_test_v1_5::PendingEventQueue* pending,
                                                PCLoginPageTracker& tracker);

}  // namespace qiv_pc_mobile_runner
