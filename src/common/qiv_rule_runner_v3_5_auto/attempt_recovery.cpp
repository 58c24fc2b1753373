/*
 * Settles events left "ATTEMPTING" by proving their written-ahead attempt record against today's
 * wagers, then recounts wagers for events that keep rejected attempts. reconcile_pending_attempt
 * first checks that the record is complete, then searches through reconcile. The search ends in
 * _record_confirmed_fill for one matching wager or an unlisted receipt, and in _lock_ambiguous via
 * lock_event otherwise, with a console line on most paths. The sweep settles events in map order,
 * then reads today's wagers once for the rejection watch. BrowserRecoveryNeeded is rethrown here,
 * not handled.
 */
#include "qiv_rule_runner_v3_5_auto/attempt_recovery.hpp"

#include <cmath>
#include <iostream>
#include <set>
#include <vector>

#include "qiv_rule_runner_v3_3/site_operations.hpp"
#include "qiv_rule_runner_v3_5_auto/amounts.hpp"
#include "qiv_rule_runner_v3_5_auto/bet_submission.hpp"
#include "qiv_rule_runner_v3_5_auto/browser_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/event_ledger.hpp"
#include "qiv_rule_runner_v3_5_auto/split_progress.hpp"
#include "qiv_rule_runner_v3_5_auto/wager_watch.hpp"
#include "qiv_single_bet_test_v1_5/wager_matching.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

// The whole line is made console-safe, including any site text it embeds.
void print_line(const std::string& line) { std::cout << (qiv::console_safe(line) + "\n") << std::flush; }

// Returns false when the member is absent or not an array. Items are compared by their text form,
// so a numeric id 123 matches "123".
bool listed(const Json& event, std::string_view key, const std::string& id) {
  const Json& ids = qiv::json::member(event, key);
  if (!ids.is_array()) return false;
  for (const Json& item : ids)
    if (qiv::json::text_of(item) == id) return true;
  return false;
}

// Returns the lock status so that callers can return lock_event(...) directly as the event's new
// status.
std::string lock_event(Json& state, const std::string& key, double target, double confirmed, std::string_view reason,
                 const Json& further = Json::object()) {
  _lock_ambiguous(state, key, target, confirmed, reason, further);
  return "LOCKED_AMBIGUOUS";
}

// Every open event that keeps rejected attempts is counted against one read of today's
// wagers, so a late wager is recorded (or locks its event) at each reconciliation.
void watch_rejected_events(WebSocket& ws, PendingEventQueue* pending, Json& state) {
  // Keys are gathered before any watching, because watch_event_wagers receives the state to change
  // while the loop runs.
  std::vector<std::string> keys;
  const Json& events = qiv::json::member(state, "events");
  if (events.is_object())
    for (auto it = events.begin(); it != events.end(); ++it)
      if (event_watches_rejections(it.value())) keys.push_back(it.key());
  // Skips the read of today's wagers entirely when no event watches rejections.
  if (keys.empty()) return;
  std::vector<WagerRecord> today;
  try {
    today = qiv_rule_runner_v3_3::today_wagers(ws, pending);
  } catch (const BrowserRecoveryNeeded&) {
    throw;
  } catch (const std::exception& e) {
    // Not counted now: every submit of those events counts them first.
    print_line(std::string("[注单核对] 今日注单无法读取：") + e.what() + "；被拒绝的提交在下次提交前再核对。");
    return;
  }
  for (const std::string& key : keys) watch_event_wagers(ws, pending, state, key, today);
}

}  // namespace

std::string reconcile_pending_attempt(WebSocket& ws, PendingEventQueue* pending, Json& state,
                                      const std::string& state_key) {
  // A copy of the event, so writes to the state below do not change the values read from it.
  const Json event = event_entry(state, state_key);
  const std::string status = qiv::json::member_text(event, "status");
  // Any other status returns unchanged with no read of wagers, e.g. an already locked event stays
  // "LOCKED_AMBIGUOUS".
  if (status != "ATTEMPTING") return status;
  const std::optional<double> target = _amount_number(qiv::json::member(event, "target_amount"));
  const std::optional<double> confirmed = _amount_number(qiv::json::member(event, "confirmed_filled_amount"));
  const Json& attempt = qiv::json::member(event, "pending_attempt");
  // A missing or non-positive target, an unreadable confirmed amount or a non-object attempt locks
  // the event. The missing amounts are passed as 0.
  if (!target || *target <= 0 || !confirmed || !attempt.is_object())
    return lock_event(state, state_key, target.value_or(0), confirmed.value_or(0), "提交前保护记录不完整，无法安全恢复");

  const std::optional<double> amount = _amount_number(qiv::json::member(attempt, "amount"));
  std::set<std::string> baseline;
  const Json& ids = qiv::json::member(attempt, "baseline_ids");
  // An empty baseline array still counts as present, and then every wager with an id is new. Only
  // a non-array fails.
  bool baseline_ok = ids.is_array();
  if (baseline_ok)
    for (const Json& id : ids) baseline.insert(qiv::json::text_of(id));
  const std::string gid = qiv::json::member_text(attempt, "gid");
  const std::string wtype = qiv::json::member_text(attempt, "wtype");
  const std::string etype = qiv::json::member_text(attempt, "expected_type");
  // Without its baseline the record cannot tell an old wager from the new one.
  if (!amount || *amount <= 0 || gid.empty() || wtype.empty() || etype.empty() || !baseline_ok)
    return lock_event(state, state_key, *target, *confirmed, "提交前保护记录不完整，无法安全核对今日注单");

  // A receipt that came back before the proof was cut short is kept with the attempt.
  const std::string receipt = qiv::json::member_text(attempt, "ticket_id");
  print_line("[崩溃恢复核对] 正在核对未落盘的本笔=" + amount_text(*amount) + "；当前已确认=" +
             amount_text(*confirmed) + "/" + amount_text(*target));
  // The recorded amount and the receipt are passed to the search, which reads today's wagers up to
  // kReconcileReads times.
  const WagerSearch search = reconcile(ws, pending, baseline, Json(gid), Json(*amount), wtype, etype, receipt);
  // More than one new fitting wager cannot be tied to the crashed submit, so the event locks with
  // the ids it saw.
  if (search.several) {
    print_line("[注单核对] 今日注单出现多笔符合的新注单：" + qiv::text::join(search.several_ids, ", ") +
               "；无法确认，事件锁定，不再提交。");
    return lock_event(state, state_key, *target, *confirmed, "今日注单中有多笔新注单符合崩溃前提交，无法确认是哪一笔",
                      Json{{"seen_wager_ids", search.several_ids}});
  }
  // A receipt not yet counted is enough even when no wager shows. The attempt's amount is recorded
  // with an empty wager id. A receipt that is already listed falls through to the lock below.
  if (!search.wager && !receipt.empty() && !listed(event, "confirmed_ticket_ids", receipt)) {
    const std::string result = _record_confirmed_fill(state, state_key, *target, Json(*amount), receipt, {},
                                                      qiv::json::member_text(attempt, "code"));
    // When recording itself locks the event, the lock status is returned without the confirmation
    // line or check_dangerous.
    if (result == "LOCKED_AMBIGUOUS") return result;
    print_line("[崩溃恢复核对] 服务器已返回 ticket_id=" + receipt + "；今日注单暂未显示，按明确回执计入，不会重复提交该笔。");
    qiv_rule_runner_v3_3::check_dangerous(ws, pending, Json(receipt));
    return result;
  }
  // The lock reason tells whether at least one read of today's wagers succeeded.
  if (!search.wager)
    return lock_event(state, state_key, *target, *confirmed,
                search.history_checked ? "今日注单已读取但无法明确对应崩溃前提交" : "今日注单读取失败，无法核对崩溃前提交");
  const Json& wager = *search.wager;
  const std::optional<double> actual = _amount_number(qiv::json::member(wager, "gold"));
  // The wager's gold must equal the attempt amount within 1e-9. For example, 50 against 49.99
  // locks the event.
  if (!actual || std::abs(*actual - *amount) > kAmountTolerance)
    return lock_event(state, state_key, *target, *confirmed, "今日注单金额与崩溃前提交金额不一致");
  const std::string wager_id = qiv_single_bet_test_v1_5::wager_id(wager);
  // The receipt wins when present. Otherwise the ticket id comes from numeric_ticket_id applied to
  // the wager id.
  const std::string ticket_id =
      receipt.empty() ? qiv_single_bet_test_v1_5::numeric_ticket_id(Json(wager_id)) : receipt;
  // A wager already counted for this event cannot prove a second split.
  if (listed(event, "confirmed_wager_ids", wager_id) || (!ticket_id.empty() && listed(event, "confirmed_ticket_ids", ticket_id)))
    return lock_event(state, state_key, *target, *confirmed, "今日注单已计入本事件，无法证明崩溃前提交",
                Json{{"seen_wager_ids", Json::array({wager_id})}});
  // Records the wager's own gold rather than the attempt amount, with code
  // "RECOVERED_FROM_TODAY_WAGERS".
  const std::string result = _record_confirmed_fill(state, state_key, *target, Json(*actual), ticket_id, wager_id,
                                                    "RECOVERED_FROM_TODAY_WAGERS");
  if (result == "LOCKED_AMBIGUOUS") return result;
  print_line("[崩溃恢复核对] 已确认今日注单=" + wager_id + "，不会重复提交该笔。");
  qiv_rule_runner_v3_3::check_dangerous(ws, pending, Json(ticket_id));
  return result;
}

int reconcile_incomplete_attempts_direct(WebSocket& ws, PendingEventQueue* pending, Json& state) {
  std::vector<std::string> keys;
  const Json& events = qiv::json::member(state, "events");
  // Non-object entries are skipped rather than treated as broken attempts.
  if (events.is_object())
    for (auto it = events.begin(); it != events.end(); ++it)
      if (it.value().is_object() && qiv::json::member_text(it.value(), "status") == "ATTEMPTING")
        keys.push_back(it.key());
  for (const std::string& key : keys) reconcile_pending_attempt(ws, pending, state, key);
  // The rejection watch runs even when no event was attempting.
  watch_rejected_events(ws, pending, state);
  // The count is of events found attempting, not of those that ended confirmed.
  return static_cast<int>(keys.size());
}

}  // namespace qiv_rule_runner_v3_5_auto
