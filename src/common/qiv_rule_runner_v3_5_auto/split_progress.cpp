/*
 * Keeps a split order's progress in its event entry of the state document: it reads the target and
 * confirmed amounts back out and writes status and amounts through the base module's mark_event.
 * It records each proven wager once, keyed by its ticket or wager id. _record_confirmed_fill
 * checks the amount against what remains, skips ids already listed, then adds the amount and sets
 * PARTIALLY_FILLED or FILLED, locking the entry as LOCKED_AMBIGUOUS whenever it cannot accept the
 * amount. The lock and the stop both go through _mark_progress, so each status write carries a
 * remaining_amount derived from the same target and confirmed values.
 */
#include "qiv_rule_runner_v3_5_auto/split_progress.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_5_auto/amounts.hpp"
#include "qiv_rule_runner_v3_5_auto/event_ledger.hpp"
#include "util/console_text.hpp"
#include "util/decimal_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

using qiv::Json;
namespace b = qiv_rule_runner_v3_3;

void print_line(const std::string& line) { std::cout << (qiv::console_safe(line) + "\n") << std::flush; }

// A confirmed id list of the entry: every element as text, empty ones dropped.
std::vector<std::string> id_list(const Json& event, std::string_view name) {
  std::vector<std::string> out;
  const Json& list = qiv::json::member(event, name);
  if (!list.is_array()) return out;
  for (const Json& v : list) {
    std::string id = qiv::json::text_of(v);
    if (!id.empty()) out.push_back(std::move(id));
  }
  return out;
}

bool holds(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// `split_order_count` plus one: absent or empty counts 0, a real is cut to its whole
// part, a text holding a whole number is read; anything else restarts at 1.
long long next_split_count(const Json& event) {
  const Json& v = qiv::json::member(event, "split_order_count");
  if (qiv::json::is_empty_value(v)) return 1;
  if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long long>() + 1;
  // A real is cut to its whole part, so 2.7 gives 3. The 9e18 bound keeps the cast inside long
  // long; NaN, infinities and larger values fall through and restart at 1.
  if (v.is_number_float() && std::isfinite(v.get<double>()) && std::fabs(v.get<double>()) < 9.0e18) {
    return static_cast<long long>(std::trunc(v.get<double>())) + 1;
  }
  if (v.is_string()) {
    // Surrounding blanks are stripped first, so the text " 4 " gives 5.
    if (auto n = qiv::decimal::parse_integer(qiv::text::strip(v.get_ref<const std::string&>()))) return *n + 1;
  }
  return 1;
}

}  // namespace

ProgressNumbers _progress_numbers(const Json& event, double target) {
  ProgressNumbers n;
  const std::optional<double> saved = _amount_number(qiv::json::member(event, "target_amount"));
  // A saved target beats the caller's, so the target fixed at the first split holds for later
  // splits: saved 300 with caller 500 keeps 300.
  n.target = saved && *saved > 0 ? *saved : target;
  const std::optional<double> confirmed = _amount_number(qiv::json::member(event, "confirmed_filled_amount"));
  n.confirmed = confirmed && *confirmed >= 0 ? *confirmed : 0.0;
  // Clamped so an over-confirmed entry never reports a negative remainder: target 300 with
  // confirmed 320 gives 0, not -20.
  n.remaining = std::max(0.0, n.target - n.confirmed);
  return n;
}

void _mark_progress(Json& state, const std::string& state_key, double target, double confirmed,
                    std::string_view status, const Json& further) {
  // A non-object `further` is dropped, and the status and amounts set after it override any
  // same-named keys it carries.
  Json fields = further.is_object() ? further : Json::object();
  fields["status"] = std::string(status);
  fields["target_amount"] = _clean_amount(target);
  fields["confirmed_filled_amount"] = _clean_amount(confirmed);
  fields["remaining_amount"] = _clean_amount(std::max(0.0, target - confirmed));
  b::mark_event(state, state_key, fields);
}

void _lock_ambiguous(Json& state, const std::string& state_key, double target, double confirmed,
                     std::string_view reason, const Json& further) {
  Json fields = further.is_object() ? further : Json::object();
  fields["reason"] = std::string(reason);
  _mark_progress(state, state_key, target, confirmed, "LOCKED_AMBIGUOUS", fields);
  print_line("[拆单锁定] 已确认=" + amount_text(confirmed) + "/" + amount_text(target) +
             "；本笔结果无法确认；禁止继续补投，防止重复下注。");
}

void _stop_split(Json& state, const std::string& state_key, double target, double confirmed,
                 std::string_view status, std::string_view reason) {
  _mark_progress(state, state_key, target, confirmed, status,
                 Json{{"reason", std::string(reason)}, {"pending_attempt", nullptr}});
  print_line("[拆单停止] 已确认=" + amount_text(confirmed) + "/" + amount_text(target) + "；" + std::string(reason) +
             "；剩余" + amount_text(std::max(0.0, target - confirmed)) + "不再补投");
}

std::string _record_confirmed_fill(Json& state, const std::string& state_key, double target, const Json& amount,
                                   const std::string& ticket_id, const std::string& wager_id,
                                   const std::string& code) {
  const Json event = event_entry(state, state_key);
  const ProgressNumbers n = _progress_numbers(event, target);
  const std::optional<double> actual = _amount_number(amount);
  // This runs before the duplicate-id check, so even a replayed id with a bad amount locks the
  // entry. With remaining 100, an amount of 100.0000000005 passes and 101 locks.
  if (!actual || *actual <= 0 || *actual > n.remaining + kAmountTolerance) {
    _lock_ambiguous(state, state_key, n.target, n.confirmed, "确认金额无效或会使累计金额超过规则目标",
                    Json{{"code", code}});
    return "LOCKED_AMBIGUOUS";
  }
  std::vector<std::string> tickets = id_list(event, "confirmed_ticket_ids");
  std::vector<std::string> wagers = id_list(event, "confirmed_wager_ids");
  // A known id means this wager was already counted, and returning the stored status without a
  // write keeps its amount from being added twice.
  if ((!ticket_id.empty() && holds(tickets, ticket_id)) || (!wager_id.empty() && holds(wagers, wager_id))) {
    return qiv::json::text_of(qiv::json::member(event, "status"));
  }
  if (!ticket_id.empty()) tickets.push_back(ticket_id);
  if (!wager_id.empty()) wagers.push_back(wager_id);

  const double confirmed = n.confirmed + *actual;
  // This catches a stored confirmed that is already above the target: remaining was clamped to 0
  // there, and the check above still lets an amount up to the tolerance through.
  if (confirmed > n.target + kAmountTolerance) {
    _lock_ambiguous(state, state_key, n.target, n.confirmed, "确认金额会使累计金额超过规则目标",
                    Json{{"code", code}});
    return "LOCKED_AMBIGUOUS";
  }
  const double remaining = std::max(0.0, n.target - confirmed);
  // For example, target 300 with confirmed 200 plus an actual 100 leaves remaining 0 and gives
  // FILLED.
  const std::string status = remaining <= kAmountTolerance ? "FILLED" : "PARTIALLY_FILLED";
  // Clearing pending_attempt closes the write-ahead attempt in the same save that records the
  // amount and ids.
  _mark_progress(state, state_key, n.target, confirmed, status,
                 Json{{"split_order_count", next_split_count(event)},
                      {"last_confirmed_amount", _clean_amount(*actual)},
                      {"last_confirmed_ticket", ticket_id},
                      {"last_confirmed_wager", wager_id},
                      {"confirmed_ticket_ids", tickets},
                      {"confirmed_wager_ids", wagers},
                      {"pending_attempt", nullptr},
                      {"code", code},
                      {"retry_after", 0}});
  print_line("[拆单成功] 本笔=" + amount_text(*actual) + "；累计=" + amount_text(confirmed) + "/" +
             amount_text(n.target) + "；剩余=" + amount_text(remaining));
  if (status == "FILLED") print_line("[拆单完成] 目标" + amount_text(n.target) + "已全部明确成交；本事件完成");
  return status;
}

void _attach_wager_metadata(Json& state, const std::string& state_key, const std::string& wager_id) {
  if (wager_id.empty()) return;
  // The list is read fresh from the entry and the id is added only when absent, so repeated calls
  // leave one copy; status and amounts are left as they are.
  std::vector<std::string> wagers = id_list(event_entry(state, state_key), "confirmed_wager_ids");
  if (!holds(wagers, wager_id)) wagers.push_back(wager_id);
  b::mark_event(state, state_key, Json{{"last_confirmed_wager", wager_id}, {"confirmed_wager_ids", wagers}});
}

}  // namespace qiv_rule_runner_v3_5_auto
