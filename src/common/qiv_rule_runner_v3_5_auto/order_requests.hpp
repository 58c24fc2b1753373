#pragma once
// The engine's quote and bet requests for every market: live handicap "RE",
// pre-match handicap "R", live over/under "ROU" and pre-match over/under "OU". The
// bodies are the site's own layouts (the page bridge's encoder and session values);
// the engine reaches them only through its slots (engine_hooks.hpp), so a self-test's
// replacement takes effect at the next call. The *_direct functions are the slots'
// initial values.
#include <string>
#include <string_view>

#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"

namespace qiv_rule_runner_v3_5_auto {

// Quotes wait at most this long (seconds) for the page fetch.
inline constexpr double kQuoteFetchSeconds = 15;

// FT_order_view: 9 pairs (p, uid, ver, langx, odd_f_type, gid, gtype, wtype, chose_team).
std::string order_view_body_direct(const Json& gid, std::string_view side, std::string_view wtype);

// FT_bet: 22 pairs; isRB "Y" for a live order, "N" for a pre-match one; imp the quote's
// `important` or "N" when it is empty. Refuses (BetRefused, nothing to send) a stake
// that is not a number above 0 and a quote without usable stake limits or without the
// values a bet sends back.
BetBody bet_body_direct(const Json& gid, std::string_view side, const Json& stake, const QuoteRecord& quote,
                        std::string_view wtype, bool is_rb);

// One quote: the order_view_body slot's body, one page fetch (15 s), the quote reader.
// Every failure reaches the caller; prints nothing.
QuoteRecord quote_direct(WebSocket& ws, PendingEventQueue* pending, const Json& gid, std::string_view side,
                         std::string_view wtype);

// Calls through the slots' current values.
std::string order_view_body(const Json& gid, std::string_view side, std::string_view wtype);
BetBody bet_body(const Json& gid, std::string_view side, const Json& stake, const QuoteRecord& quote,
                 std::string_view wtype, bool is_rb);
QuoteRecord quote(WebSocket& ws, PendingEventQueue* pending, const Json& gid, std::string_view side,
                  std::string_view wtype);

}  // namespace qiv_rule_runner_v3_5_auto
