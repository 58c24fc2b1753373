/*
 * Reconciles one read of today's wagers with one event's submissions. orders_of gathers the
 * event's known orders. watch_event_wagers counts the wagers that are new since the event's first
 * baseline, fit one of those orders and are not yet counted. A single such wager is booked as the
 * late fill of a rejected attempt with the same stake; any other outcome locks the event.
 * counted_for_event supplies the ids already counted, and with_rejected_attempt and
 * event_watches_rejections maintain and test the rejected_attempts list these checks read.
 */
#include "qiv_rule_runner_v3_5_auto/wager_watch.hpp"

#include <iostream>
#include <set>

#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/site_operations.hpp"
#include "qiv_rule_runner_v3_5_auto/amounts.hpp"
#include "qiv_rule_runner_v3_5_auto/bet_submission.hpp"
#include "qiv_rule_runner_v3_5_auto/event_ledger.hpp"
#include "qiv_rule_runner_v3_5_auto/split_progress.hpp"
#include "util/clock.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

namespace core = qiv_single_bet_test_v1_5;

// Each line passes through console_safe and is flushed at once.
void print_line(const std::string& line) { std::cout << (qiv::console_safe(line) + "\n") << std::flush; }

// Each element is turned into text; a non-array gives an empty set, and duplicates collapse.
std::set<std::string> id_set(const Json& list) {
  std::set<std::string> ids;
  if (list.is_array())
    for (const Json& id : list) ids.insert(qiv::json::text_of(id));
  return ids;
}

// One order sent for the event: game, bet type, side and stake.
struct Order {
  Json gid;
  std::string wtype, etype;
  // Null for the order built from the event's own fields, which carries no known stake.
  Json amount;
};

Order order_of(const Json& attempt) {
  return {Json(qiv::json::member_text(attempt, "gid")), qiv::json::member_text(attempt, "wtype"),
          qiv::json::member_text(attempt, "expected_type"), qiv::json::member(attempt, "amount")};
}

// The orders of the event: the one its fields describe, the pending attempt and every
// rejected attempt.
std::vector<Order> orders_of(const Json& event) {
  std::vector<Order> orders;
  const std::string wtype =
      market_wtype(qiv::json::member_text(event, "phase"), qiv::json::member_text(event, "market"));
  const std::string side = qiv::json::member_text(event, "side");
  const std::string gid = qiv::json::member_text(event, "gid");
  // The event's own order is added only when bet type, side and gid are all known; an unknown
  // market gives an empty wtype and skips it.
  if (!wtype.empty() && !side.empty() && !gid.empty()) orders.push_back({Json(gid), wtype, side, Json()});
  const Json& attempt = qiv::json::member(event, "pending_attempt");
  if (attempt.is_object()) orders.push_back(order_of(attempt));
  const Json& rejected = qiv::json::member(event, "rejected_attempts");
  if (rejected.is_array())
    for (const Json& r : rejected)
      if (r.is_object()) orders.push_back(order_of(r));
  return orders;
}

// The same game, bet type and side, whatever the stake.
bool fits_market(const WagerRecord& w, const Order& o) {
  // The wager's own gold is passed as the stake, which is how this test leaves the stake out of
  // the comparison.
  return wager_fits_order(w, o.gid, qiv::json::member(w, "gold"), o.wtype, o.etype);
}

}  // namespace

core::CountedWagers counted_for_event(const Json& event) {
  core::CountedWagers counted;
  counted.wager_ids = id_set(qiv::json::member(event, "confirmed_wager_ids"));
  // Empty ticket ids are dropped; coming from a set, the rest are sorted and unique.
  for (const std::string& t : id_set(qiv::json::member(event, "confirmed_ticket_ids")))
    if (!t.empty()) counted.ticket_ids.push_back(t);
  // An empty wager id cannot identify a wager, so it is removed.
  counted.wager_ids.erase("");
  return counted;
}

std::string market_wtype(std::string_view phase, std::string_view market) {
  // Any phase other than exactly "live" counts as before the game; for example, phase "prematch"
  // with market "total" gives "OU".
  const bool live = phase == "live";
  if (market == "handicap") return live ? "RE" : "R";
  if (market == "total") return live ? "ROU" : "OU";
  return {};
}

Json with_rejected_attempt(const Json& event, const Json& attempt, const std::string& code) {
  Json kept = qiv::json::member(event, "rejected_attempts");
  if (!kept.is_array()) kept = Json::array();
  // A non-object attempt is stored as an empty record that carries only the code and the time.
  Json record = attempt.is_object() ? attempt : Json::object();
  record.erase("baseline_ids");  // the event's first baseline covers every later one
  record["code"] = code;
  record["rejected_at"] = qiv::local_time_text();
  kept.push_back(std::move(record));
  return kept;
}

bool event_watches_rejections(const Json& event) {
  const std::string status = qiv::json::member_text(event, "status");
  const Json& rejected = qiv::json::member(event, "rejected_attempts");
  // Example: status "PENDING" with one rejected attempt and a first_baseline_ids array is watched;
  // an empty rejected list or a missing baseline is not.
  return (status == "CONFIRMED_REJECTED" || status == "PARTIALLY_FILLED" || status == "PENDING") &&
         rejected.is_array() && !rejected.empty() && qiv::json::member(event, "first_baseline_ids").is_array();
}

std::string watch_event_wagers(WebSocket& ws, PendingEventQueue* pending, Json& state, const std::string& state_key,
                               const std::vector<WagerRecord>& today) {
  const Json event = event_entry(state, state_key);
  const Json& first = qiv::json::member(event, "first_baseline_ids");
  // Without a first baseline there is nothing to compare against, so nothing is counted or
  // written.
  if (!first.is_array()) return {};
  const std::vector<Order> orders = orders_of(event);
  const auto fits = [&orders](const WagerRecord& w) {
    for (const Order& o : orders)
      if (fits_market(w, o)) return true;
    return false;
  };
  // A wager is counted if it is absent from the first baseline, not among the event's confirmed
  // wager or ticket ids, and fits any order of the event.
  const core::WagerCount count = core::count_new_wagers(today, id_set(first), counted_for_event(event), fits);
  if (count.seen.empty()) return {};
  // `n` supplies the target and confirmed amounts that both outcomes below record.
  const ProgressNumbers n = _progress_numbers(event, 0);
  const std::vector<std::string> ids = count.seen_ids();

  Json rejected = qiv::json::member(event, "rejected_attempts");
  // A late wager is accepted only when exactly one uncounted wager is seen; two or more lock the
  // event even if each one fits a rejected attempt.
  if (count.seen.size() == 1 && rejected.is_array()) {
    const WagerRecord& w = count.seen.front();
    for (Json& r : rejected) {
      const Order o = order_of(r);
      // An attempt that already has a late_wager_id has been matched and is skipped, so one
      // attempt never absorbs two wagers.
      if (!r.is_object() || !qiv::json::member_text(r, "late_wager_id").empty()) continue;
      // Here the attempt's own amount is passed, so the stake has to agree as well.
      if (!wager_fits_order(w, o.gid, o.amount, o.wtype, o.etype)) continue;
      const std::string wid = ids.front();
      const std::string tid = core::numeric_ticket_id(Json(wid));
      print_line("[迟到注单] 被拒绝的提交（code=" + qiv::json::member_text(r, "code") + "）在今日注单出现：" + wid +
                 "；按成交计入，不会再次提交该笔。");
      const std::string status = _record_confirmed_fill(state, state_key, n.target, qiv::json::member(w, "gold"), tid,
                                                        wid, "LATE_WAGER_FOUND");
      r["late_wager_id"] = wid;
      // The edited copy of rejected_attempts is written back, so the next pass sees late_wager_id
      // set.
      qiv_rule_runner_v3_3::mark_event(state, state_key, Json{{"rejected_attempts", rejected}});
      // check_dangerous is skipped when recording the fill has itself locked the event.
      if (status != "LOCKED_AMBIGUOUS") qiv_rule_runner_v3_3::check_dangerous(ws, pending, Json(tid));
      // Only the first rejected attempt that fits is used.
      return status;
    }
  }
  // Reached with several uncounted wagers, or with one that fits no open rejected attempt.
  print_line("[注单核对] 自本事件首次提交以来，今日注单出现未计入且无法对应的新注单：" + qiv::text::join(ids, ", ") +
             "；事件锁定，不再提交。");
  _lock_ambiguous(state, state_key, n.target, n.confirmed, "今日注单出现无法对应到本事件已知提交的新注单",
                  Json{{"seen_wager_ids", ids}});
  return "LOCKED_AMBIGUOUS";
}

}  // namespace qiv_rule_runner_v3_5_auto
