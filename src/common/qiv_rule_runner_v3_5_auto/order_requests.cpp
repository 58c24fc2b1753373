/*
 * Defines the direct request builders and thin forwarders that call whatever the engine's slots
 * hold at call time. quote_direct builds its body through the order_view_body forwarder, so
 * replacing the body builder also changes what the direct quote sends.
 */
#include "qiv_rule_runner_v3_5_auto/order_requests.hpp"

#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "util/json_value.hpp"

namespace qiv_rule_runner_v3_5_auto {

namespace core = qiv_single_bet_test_v1_5;

std::string order_view_body_direct(const Json& gid, std::string_view side, std::string_view wtype) {
  return core::order_view_body(gid, side, wtype);
}

BetBody bet_body_direct(const Json& gid, std::string_view side, const Json& stake, const QuoteRecord& quote,
                        std::string_view wtype, bool is_rb) {
  // When "important" is empty or missing, a copy of the quote gets "N" and the caller's quote
  // stays untouched. Non-object quotes go straight to core::bet_body.
  if (quote.is_object() && qiv::json::is_empty_value(qiv::json::find_member(quote, "important"))) {
    QuoteRecord q = quote;
    q["important"] = "N";
    return core::bet_body(gid, side, stake, q, wtype, is_rb);
  }
  return core::bet_body(gid, side, stake, quote, wtype, is_rb);
}

QuoteRecord quote_direct(WebSocket& ws, PendingEventQueue* pending, const Json& gid, std::string_view side,
                         std::string_view wtype) {
  const std::string body = order_view_body(gid, side, wtype);
  // The fetch waits at most kQuoteFetchSeconds, and parse_order_view reads the reply.
  return core::parse_order_view(core::page_fetch(ws, pending, body, kQuoteFetchSeconds));
}

std::string order_view_body(const Json& gid, std::string_view side, std::string_view wtype) {
  // The zero-argument call is the slot accessor from engine_hooks.hpp, not this function, and
  // .get() reads the slot's current value on every call.
  return qiv_rule_runner_v3_5_auto::order_view_body().get()(gid, side, wtype);
}

BetBody bet_body(const Json& gid, std::string_view side, const Json& stake, const QuoteRecord& quote,
                 std::string_view wtype, bool is_rb) {
  return qiv_rule_runner_v3_5_auto::bet_body().get()(gid, side, stake, quote, wtype, is_rb);
}

QuoteRecord quote(WebSocket& ws, PendingEventQueue* pending, const Json& gid, std::string_view side,
                  std::string_view wtype) {
  return qiv_rule_runner_v3_5_auto::quote().get()(ws, pending, gid, side, wtype);
}

}  // namespace qiv_rule_runner_v3_5_auto
