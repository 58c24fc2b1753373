#pragma once
// The one recovery entry of AUTO: restore the site session on a freshly bound page,
// reconcile the bets left in flight, open a recovered target's execution gate, then
// hand the page back. Every failure it knows gets its own lines, action and wait, and
// the whole round is tried again without limit. Its two success lines are the only
// runner lines that say "继续AUTO" (the control program reads them as AUTO running).
#include <array>
#include <memory>
#include <string>

#include "qiv_pc_mobile_runner/runner_slots.hpp"

namespace qiv_pc_mobile_runner {

inline constexpr double PC_RECOVERY_RETRY_SECONDS = 5;
// Rounds of one unknown login state before the one controlled reload of a call.
inline constexpr int PC_UNKNOWN_RELOAD_ROUNDS = 3;
inline constexpr double PC_UNKNOWN_RELOAD_COOLDOWN_SECONDS = 60;

// Blocks until the session works again and returns the bound page. Passes out: the
// user's interrupt, an error of a kind it does not know, and any failure while it
// handles one (the maintenance episode, the whole manual-login path, a target recovery
// failing outside the page-target kinds and the browser identity, a non-ordinary
// failure of the controlled reload).
PageSession recover_pc_auto_session(std::shared_ptr<PageSocket> old_ws, Json& state, const std::string& reason,
                                    double retry_seconds = PC_RECOVERY_RETRY_SECONDS);

}  // namespace qiv_pc_mobile_runner
