#pragma once
// Bringing a lost page back: bind the trusted page afresh, reuse the learned site session
// or log in anew, and, after a hard login error, only watch until a person has logged in.
// AUTO stays paused throughout; nothing here places or reconciles bets.

#include <memory>
#include <string>

#include "qiv_pc_mobile_runner/runner_slots.hpp"

namespace qiv_pc_mobile_runner {

// A freshly bound page, proven logged in with a learned session. Repeats its rounds until
// it succeeds; raises only what needs another treatment (maintenance, an unprovable page
// state, a hard login error, a broken page target, a foreign browser).
PageSession recover_pc_session(std::shared_ptr<PageSocket> old_ws,
                               const std::string& reason = "PC Chrome/QIV会话不可用");

// True when the page is logged in and the learned session reads market data twice.
bool pc_session_health_check(WebSocket& ws, PendingEventQueue* pending);

// Never submits a login: watches, read-only, until a person has restored the login, then
// returns its own freshly bound page.
PageSession pc_wait_for_manual_login_after_hard_error(const std::string& reason, double poll_seconds = 30.0);

}  // namespace qiv_pc_mobile_runner
