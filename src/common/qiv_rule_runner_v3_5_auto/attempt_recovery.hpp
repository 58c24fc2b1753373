#pragma once
// Settling the attempts that a crash or a lost reply left "ATTEMPTING": the written-ahead
// record (amount, baseline of today's wagers, gid, bet type and side) is proven against
// today's wagers before anything else of that event is sent. Exactly one new matching
// wager of the recorded amount confirms the split ("RECOVERED_FROM_TODAY_WAGERS");
// anything else locks the event for good.
#include <string>

#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"

namespace qiv_rule_runner_v3_5_auto {

// The event's status after settling it; an event that is not "ATTEMPTING" is left
// untouched and its status returned.
std::string reconcile_pending_attempt(WebSocket& ws, PendingEventQueue* pending, Json& state,
                                      const std::string& state_key);

// Settles every "ATTEMPTING" event, in the order of the events map; the number of them.
// The initial value of the reconcile_incomplete_attempts slot.
int reconcile_incomplete_attempts_direct(WebSocket& ws, PendingEventQueue* pending, Json& state);

}  // namespace qiv_rule_runner_v3_5_auto
