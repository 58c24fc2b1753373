#pragma once
// The site operations the engine needs, one call each: exactly one page fetch of one
// request body, then one reply reader. None retries, caches or keeps state, and all but
// check_dangerous let every failure reach the caller. The page WebSocket and its pending
// queue are the caller's. The live and pre-match reads are reached through their slots
// (engine_slots.hpp); these are the slots' initial values.
#include <string_view>
#include <vector>

#include "platform/websocket.hpp"
#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/quote_reader.hpp"
#include "qiv_single_bet_test_v1_5/wagers_reader.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

// Time-outs handed to page_fetch, in seconds.
inline constexpr double kListFetchSeconds = 20;     // live list, pre-match list, today's wagers
inline constexpr double kTicketFetchSeconds = 15;   // quote, ticket status

std::vector<GameRecord> fetch_live_games_direct(qiv::platform::WebSocket& ws,
                                                qiv_single_bet_test_v1_5::PendingEventQueue* pending);
std::vector<GameRecord> fetch_prematch_games_direct(qiv::platform::WebSocket& ws,
                                                    qiv_single_bet_test_v1_5::PendingEventQueue* pending);
// Today's wagers; a reply that is not the wagers list (an error, the logged-out answer,
// an empty body) fails like a failed request (read_today_wagers). today_wagers calls
// through the today_wagers_slot (engine_slots.hpp), whose initial value is the direct read.
std::vector<qiv_single_bet_test_v1_5::WagerRecord> today_wagers_direct(qiv::platform::WebSocket& ws,
                                                                       qiv_single_bet_test_v1_5::PendingEventQueue* pending);
std::vector<qiv_single_bet_test_v1_5::WagerRecord> today_wagers(qiv::platform::WebSocket& ws,
                                                                qiv_single_bet_test_v1_5::PendingEventQueue* pending);
// The live handicap quote of `gid` for `side` ("H" or "C"). Refused without sending
// (SiteSessionIncomplete) while the site session is incomplete.
qiv_single_bet_test_v1_5::QuoteRecord final_quote(qiv::platform::WebSocket& ws,
                                                  qiv_single_bet_test_v1_5::PendingEventQueue* pending,
                                                  const qiv::Json& gid, std::string_view side);

// Prints "[状态] get_dangerous=<code>" when the site lists the ticket under a status.
// An empty ticket id (empty text, none, 0) sends nothing. Any failure is printed as
// "[状态] 查询失败：<message>" and swallowed: the caller cannot tell it from success.
void check_dangerous(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending,
                     const qiv::Json& ticket_id);

// The first game whose gid equals `gid` in text form (a number finds the game whose gid
// spells it); nullptr when there is none.
const GameRecord* find_game(const std::vector<GameRecord>& games, const qiv::Json& gid);

}  // namespace qiv_rule_runner_v3_3
