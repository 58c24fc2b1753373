/*
 * Keeps the engine's replaceable operations. Each accessor lazily creates a function-local static
 * HookSlot that starts with the engine's own implementation, so every call returns the same slot.
 * The market executor slot starts with a version wrapped in the cross-rule lock sync. The CDP JSON
 * URL is a shared, mutex-guarded string that starts at the default and can be replaced at run
 * time.
 */
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"

#include <mutex>

#include "qiv_rule_runner_v3_5_auto/attempt_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/bet_submission.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_owner_guard.hpp"
#include "qiv_rule_runner_v3_5_auto/executor.hpp"
#include "qiv_rule_runner_v3_5_auto/login_submit.hpp"
#include "qiv_rule_runner_v3_5_auto/order_requests.hpp"
#include "qiv_rule_runner_v3_5_auto/page_session.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/login_popup.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/session_wait.hpp"
#include "qiv_rule_runner_v3_5_auto/split_execution.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

struct UrlValue {
  std::mutex mutex;
  std::string url = qiv_single_bet_test_v1_5::CDP_URL_DEFAULT;
};
UrlValue& cdp_json_url() {
  static UrlValue value;
  return value;
}

}  // namespace

void execute_market_synced(WebSocket& ws, PendingEventQueue* pending, Json& state, const GameRecord& game,
                           const Json& rule, const Json& verified, const Json* cross_rule_context) {
  // The wrapped executor is built once, on the first call; the initialisation of a function-local
  // static is thread-safe in C++.
  static const std::function<ExecuteMarketFn> synced = _with_cross_rule_lock_sync(execute_market_direct);
  synced(ws, pending, state, game, rule, verified, cross_rule_context);
}

// Slots whose initial value is the engine's own operation.
#define QIV_ENGINE_OWN_SLOT(name, Signature, own)                         \
  qiv::HookSlot<Signature>& name() {                                      \
    static qiv::HookSlot<Signature> slot{std::function<Signature>(own)};  \
    return slot;                                                          \
  }

// Because this slot starts with execute_market_synced rather than execute_market_direct, the lock
// sync runs by default after every market execution.
QIV_ENGINE_OWN_SLOT(execute_market, ExecuteMarketFn, execute_market_synced)
QIV_ENGINE_OWN_SLOT(reconcile_incomplete_attempts, ReconcileFn, reconcile_incomplete_attempts_direct)
QIV_ENGINE_OWN_SLOT(_try_submit_login, TrySubmitLoginFn, _try_submit_login_direct)
QIV_ENGINE_OWN_SLOT(_page_url, PageUrlFn, _page_url_direct)
QIV_ENGINE_OWN_SLOT(_page_is_qiv, PageProbeFn, _page_is_qiv_direct)
QIV_ENGINE_OWN_SLOT(quote, QuoteFn, quote_direct)
QIV_ENGINE_OWN_SLOT(order_view_body, OrderViewBodyFn, order_view_body_direct)
QIV_ENGINE_OWN_SLOT(bet_body, BetBodyFn, bet_body_direct)
QIV_ENGINE_OWN_SLOT(submit_once, SubmitOnceFn, submit_once_direct)
QIV_ENGINE_OWN_SLOT(new_wager_match, NewWagerMatchFn, new_wager_match_direct)
QIV_ENGINE_OWN_SLOT(_exact_qiv_no_popup_visible, PageProbeFn, _exact_qiv_no_popup_visible_direct)
QIV_ENGINE_OWN_SLOT(_handle_login_popup, PageProbeFn, _handle_login_popup_direct)
QIV_ENGINE_OWN_SLOT(_click_nav_exact, ClickNavFn, _click_nav_exact_direct)

#undef QIV_ENGINE_OWN_SLOT

std::string CDP_JSON_URL() {
  UrlValue& v = cdp_json_url();
  // The URL is returned as a copy taken under the lock, so a concurrent set_CDP_JSON_URL can never
  // be read half-written.
  std::lock_guard<std::mutex> lock(v.mutex);
  return v.url;
}

void set_CDP_JSON_URL(std::string url) {
  UrlValue& v = cdp_json_url();
  std::lock_guard<std::mutex> lock(v.mutex);
  v.url = std::move(url);
}

}  // namespace qiv_rule_runner_v3_5_auto
