#pragma once
// The whole event's count of today's wagers. An event keeps the baseline of its first
// attempt (`first_baseline_ids`) and every attempt the site rejected
// (`rejected_attempts`) until it ends, so a bet the site booked although it answered
// with a failure, or booked twice, or showed only after the proof reads, is counted
// before anything else of the event is sent: every wager new since the first baseline
// that fits the event's orders (game, bet type, side) and is not counted yet must be
// the late wager of one rejected attempt (same stake), else the event locks.
#include <string>
#include <vector>

#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_single_bet_test_v1_5/wager_matching.hpp"

namespace qiv_rule_runner_v3_5_auto {

// The event's counted wagers: `confirmed_wager_ids` and the wagers of
// `confirmed_ticket_ids`.
qiv_single_bet_test_v1_5::CountedWagers counted_for_event(const Json& event);

// The bet type the site gives a market: handicap "RE" live, "R" before the game;
// total "ROU" live, "OU" before the game; "" for anything else.
std::string market_wtype(std::string_view phase, std::string_view market);

// The rejected attempts kept on the event plus `attempt` (a pending attempt) with its
// failure code and the time of the rejection.
Json with_rejected_attempt(const Json& event, const Json& attempt, const std::string& code);

// Counts `today` (one read of today's wagers) for the event. Nothing to count, or an
// event without a first baseline: "" and nothing is written. The one uncounted wager,
// fitting an open rejected attempt: recorded as its fill (code "LATE_WAGER_FOUND"),
// the line "[迟到注单] ..." printed, and the fill's status returned. Any other
// uncounted wager: the event is locked with every seen id ("LOCKED_AMBIGUOUS").
std::string watch_event_wagers(WebSocket& ws, PendingEventQueue* pending, Json& state, const std::string& state_key,
                               const std::vector<WagerRecord>& today);

// Whether the event is open and keeps rejected attempts (the reconciliation watches it).
bool event_watches_rejections(const Json& event);

}  // namespace qiv_rule_runner_v3_5_auto
