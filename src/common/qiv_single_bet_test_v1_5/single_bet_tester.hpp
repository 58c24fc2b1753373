#pragma once
// The console single-bet tester: one real live handicap bet on one game, carried by
// hand from the quote to its proof in today's wagers, through the site page of the
// browser whose DevTools list CDP_URL() names. No program starts it; it is a tool of
// its own (src/control/tools).
//
// Money rules: nothing is sent before the user types "BET" (again when the final
// quote changed); a stake must lie inside the quote's limits and above 0, and a quote
// without usable limits stops the run; at most two FT_bet per run, the second only
// when the first reply arrived, carried no ticket id, no read of today's wagers found
// the order and the fresh quote is unchanged (can_safe_retry). A returned ticket id or
// a lost reply never leads to a second submit.
#include <iosfwd>
#include <optional>
#include <string>

#include "platform/websocket.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/live_handicap_list.hpp"

namespace qiv_single_bet_test_v1_5 {

// The whole tester with its console: answers from `in`, lines to `out` (std::cout is
// sent there while it runs), the message of a failure to `err`. 0 for a normal end, a
// cancel or a stop request ("\n已停止。"); 1 after a failure.
int single_bet_test_main(std::istream& in, std::ostream& out, std::ostream& err);

// The money flow once game and side are chosen: quote, stake, baseline, confirmation,
// final re-check, submit, reconciliation, the one safe re-submit, final report.
void single_bet_flow(qiv::platform::WebSocket& ws, PendingEventQueue& pending, std::istream& in,
                     const LiveHandicapRow& game, const std::string& side);

// A typed stake: an optional sign and decimal digits (any Unicode decimal digits)
// after trimming; nullopt for anything else.
std::optional<long long> read_stake(const std::string& answer);

}  // namespace qiv_single_bet_test_v1_5
