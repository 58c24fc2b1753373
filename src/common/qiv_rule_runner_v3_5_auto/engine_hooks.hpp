#pragma once
// The engine module's replaceable operations and values. Every call, the engine's own
// included, goes through the slot's value at the moment of the call, so the runner's
// replacements (made while it starts) and a self-test's (for its run) reach all callers.
// _try_submit_login, _page_url, _page_is_qiv (login_submit.hpp, page_session.hpp), the
// order protocol's slots (quote, the two bodies, submit_once, new_wager_match) and the
// phone mode's _exact_qiv_no_popup_visible, _handle_login_popup and _click_nav_exact
// (phone/login_popup.hpp, phone/session_wait.hpp), the executor and the settling of
// attempts left in flight (executor.hpp) all start with the engine's own operations.
// EngineHookMissing: a value a program saves at start, called before it was saved.
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/websocket.hpp"
#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/protocol_bodies.hpp"
#include "qiv_single_bet_test_v1_5/quote_reader.hpp"
#include "qiv_single_bet_test_v1_5/wagers_reader.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

using qiv::Json;
using qiv::platform::WebSocket;
using qiv_rule_runner_v3_3::GameRecord;
using qiv_single_bet_test_v1_5::BetBody;
using qiv_single_bet_test_v1_5::PendingEventQueue;
using qiv_single_bet_test_v1_5::QuoteRecord;
using qiv_single_bet_test_v1_5::WagerRecord;

class EngineHookMissing : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The login submit's result map (submitted, hardLoginError, kickAckRequired,
// submitEvidence, clickDispatched).
using TrySubmitLoginFn = Json(WebSocket& ws, PendingEventQueue* pending);
using PageProbeFn = bool(WebSocket& ws, PendingEventQueue* pending);
using ClickNavFn = bool(WebSocket& ws, PendingEventQueue* pending, const std::vector<std::string>& texts);
using PageUrlFn = std::string(WebSocket& ws, PendingEventQueue* pending);
using ReconcileFn = int(WebSocket& ws, PendingEventQueue* pending, Json& state);
// cross_rule_context: nullptr, or the map {enabled, group_key, owner_rule_id, rule_event_key}.
using ExecuteMarketFn = void(WebSocket& ws, PendingEventQueue* pending, Json& state, const GameRecord& game,
                             const Json& rule, const Json& verified, const Json* cross_rule_context);
using QuoteFn = QuoteRecord(WebSocket& ws, PendingEventQueue* pending, const Json& gid, std::string_view side,
                            std::string_view wtype);
using OrderViewBodyFn = std::string(const Json& gid, std::string_view side, std::string_view wtype);
using BetBodyFn = BetBody(const Json& gid, std::string_view side, const Json& stake, const QuoteRecord& quote,
                          std::string_view wtype, bool is_rb);
// What one bet request gave back: both texts empty when the reply did not carry them
// (or never came).
struct SubmitResult {
  std::string ticket_id;
  std::string code;
};
using SubmitOnceFn = SubmitResult(WebSocket& ws, PendingEventQueue* pending, const Json& gid, std::string_view side,
                                  const Json& stake, const QuoteRecord& quote, std::string_view wtype, bool is_rb,
                                  std::string_view label);
using NewWagerMatchFn = std::optional<WagerRecord>(const std::vector<WagerRecord>& after,
                                                   const std::set<std::string>& baseline, const Json& gid,
                                                   const Json& stake, std::string_view expected_wtype,
                                                   std::string_view expected_type);

qiv::HookSlot<TrySubmitLoginFn>& _try_submit_login();
qiv::HookSlot<PageProbeFn>& _exact_qiv_no_popup_visible();
qiv::HookSlot<PageProbeFn>& _handle_login_popup();
qiv::HookSlot<ClickNavFn>& _click_nav_exact();
qiv::HookSlot<PageUrlFn>& _page_url();
qiv::HookSlot<PageProbeFn>& _page_is_qiv();
qiv::HookSlot<ReconcileFn>& reconcile_incomplete_attempts();
qiv::HookSlot<ExecuteMarketFn>& execute_market();
qiv::HookSlot<QuoteFn>& quote();
qiv::HookSlot<OrderViewBodyFn>& order_view_body();
qiv::HookSlot<BetBodyFn>& bet_body();
qiv::HookSlot<SubmitOnceFn>& submit_once();
qiv::HookSlot<NewWagerMatchFn>& new_wager_match();

// The DevTools target-list URL (a value slot): copied from the bridge's CDP_URL at load.
std::string CDP_JSON_URL();
void set_CDP_JSON_URL(std::string url);

}  // namespace qiv_rule_runner_v3_5_auto
