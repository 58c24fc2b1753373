/*
 * Wraps each site request as one page_fetch over the caller's WebSocket, followed by the matching
 * reply parser. The list reads use the list time-out, and the quote and ticket status use the
 * shorter ticket time-out.
 */
#include "qiv_rule_runner_v3_3/site_operations.hpp"
#include "util/json_value.hpp"

#include <exception>
#include <iostream>
#include <string>

#include "qiv_rule_runner_v3_3/live_games.hpp"
#include "qiv_rule_runner_v3_3/prematch_games.hpp"
#include "qiv_rule_runner_v3_3/prematch_list_body.hpp"
#include "qiv_single_bet_test_v1_5/dangerous_status.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "qiv_single_bet_test_v1_5/protocol_bodies.hpp"
#include "util/console_text.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_3 {

namespace core = qiv_single_bet_test_v1_5;
using qiv::Json;
using qiv::platform::WebSocket;
using core::PendingEventQueue;

std::vector<GameRecord> fetch_live_games_direct(WebSocket& ws, PendingEventQueue* pending) {
  return read_live_games(core::page_fetch(ws, pending, core::live_list_body(), kListFetchSeconds));
}

std::vector<GameRecord> fetch_prematch_games_direct(WebSocket& ws, PendingEventQueue* pending) {
  return read_prematch_games(core::page_fetch(ws, pending, prematch_list_body(), kListFetchSeconds));
}

std::vector<core::WagerRecord> today_wagers_direct(WebSocket& ws, PendingEventQueue* pending) {
  return core::read_today_wagers(core::page_fetch(ws, pending, core::today_wagers_body(), kListFetchSeconds));
}

core::QuoteRecord final_quote(WebSocket& ws, PendingEventQueue* pending, const Json& gid, std::string_view side) {
  // side goes straight into the request body, and final_quote does not itself check that it is "H"
  // or "C".
  return core::parse_order_view(core::page_fetch(ws, pending, core::order_view_body(gid, side), kTicketFetchSeconds));
}

void check_dangerous(WebSocket& ws, PendingEventQueue* pending, const Json& ticket_id) {
  if (!qiv::json::is_set(ticket_id)) return;
  try {
    const std::string reply = core::page_fetch(ws, pending, core::dangerous_body(ticket_id), kTicketFetchSeconds);
    const std::string status = core::parse_dangerous_status(reply, ticket_id);
    // An empty status prints nothing.
    if (!status.empty()) std::cout << ("[状态] get_dangerous=" + qiv::console_safe(status) + "\n") << std::flush;
  } catch (const std::exception& e) {
    std::cout << ("[状态] 查询失败：" + qiv::console_safe(e.what()) + "\n") << std::flush;
  }
}

const GameRecord* find_game(const std::vector<GameRecord>& games, const Json& gid) {
  // A linear scan over the list, so with duplicate gids the earliest game wins.
  const std::string wanted = qiv::text_form(gid);
  for (const GameRecord& game : games)
    if (game.gid == wanted) return &game;
  return nullptr;
}

}  // namespace qiv_rule_runner_v3_3
