#pragma once
// The hidden landing check of a maintenance probe round: a new hidden background tab of
// the dedicated browser loads the site root with cache and service workers bypassed and
// every write refused, is watched until it shows one stable state, is classified, and
// is always closed again and proven gone. The bound page is never touched: nothing is
// sent on its socket and no command names its target.
#include <string>

#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"

namespace qiv_pc_mobile_runner {

inline constexpr double PC_PROBE_BROWSER_SOCKET_TIMEOUT_SECONDS = 0.5;
inline constexpr double PC_PROBE_SESSION_COMMAND_SECONDS = 5;
inline constexpr double PC_PROBE_FRAME_TREE_SECONDS = 2;
inline constexpr double PC_PROBE_NAVIGATE_SECONDS = 8;
inline constexpr double PC_PROBE_FLAGS_SECONDS = 2;
inline constexpr double PC_PROBE_ROUND_PAUSE_SECONDS = 0.2;
inline constexpr double PC_PROBE_CLEANUP_SECONDS = 4.0;

// The page script of the landing flags {challengeVisible, bootstrapVisible}.
const std::string& _pc_landing_flags_script();

// Whether the dedicated browser can create hidden targets, from its protocol
// description; the answer is kept in the tracker. A failed read throws and keeps
// nothing.
bool _pc_hidden_maintenance_probe_supported(PCLoginPageTracker& tracker);

// The landing check; an outcome word. `ws` and `pending` (the bound page's) are left
// untouched; `before_context` is the bound target context taken by the caller.
// Page-target and browser-identity failures and the user's interrupt pass out after
// the tab has been cleaned up; every other failure ends in an outcome word.
std::string _pc_verify_maintenance_bootstrap_landing(qiv::platform::WebSocket& ws,
                                                     qiv_single_bet_test_v1_5::PendingEventQueue* pending,
                                                     PCLoginPageTracker& tracker, const qiv::Json& before_context);

// Whether a probe tab whose creation was never answered may still be open (the next
// check then first closes left-over probe tabs); back to false for tests.
bool _pc_unconfirmed_probe_target_pending();
void _reset_unconfirmed_probe_target();

}  // namespace qiv_pc_mobile_runner
