/*
 * Sorts ledger entries into status groups and resolves the key a rule's event for a game lives
 * under. The per-key predicates read only the entry under the key they are given, so callers pass
 * the key event_state_key resolved. The retry checks compare retry_after with the default clock,
 * so their answers change over time while the state stays the same.
 */
#include "qiv_rule_runner_v3_5_auto/event_ledger.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "qiv_rule_runner_v3_5_auto/amounts.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "util/clock.hpp"
#include "util/json_value.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

using qiv::Json;

// ATTEMPTING and PARTIALLY_FILLED are in both kResume and kOpen, so a resumable entry also counts
// as open and never blocks; PENDING is open but not resumable.
constexpr std::array<std::string_view, 4> kSuccess = {"ticket_returned", "submitted", "submitted_found_history",
                                                      "FILLED"};
constexpr std::array<std::string_view, 2> kRetry = {"definite_rejected_retryable", "CONFIRMED_REJECTED"};
constexpr std::array<std::string_view, 2> kResume = {"ATTEMPTING", "PARTIALLY_FILLED"};
constexpr std::array<std::string_view, 3> kOpen = {"PENDING", "ATTEMPTING", "PARTIALLY_FILLED"};

const Json& events_of(const Json& state) { return qiv::json::member(state, "events"); }

// Whether the state has an entry (of any value) under key.
bool has_entry(const Json& state, const std::string& key) {
  const Json& events = events_of(state);
  return events.is_object() && events.contains(key);
}

std::string key_part(const Json& rule, std::string_view name) { return qiv::json::text_of(qiv::json::member(rule, name)); }

}  // namespace

bool is_success_status(std::string_view s) { return status_in(kSuccess, s); }
bool is_retry_status(std::string_view s) { return status_in(kRetry, s); }
bool is_resume_status(std::string_view s) { return status_in(kResume, s); }
bool is_open_status(std::string_view s) { return status_in(kOpen, s); }

std::string split_event_key(const Json& rule, const Json& gid) {
  return key_part(rule, "id") + ":" + qiv::json::text_of(gid) + ":" + key_part(rule, "phase") + ":" +
         key_part(rule, "market");
}

std::string event_state_key(const Json& state, const Json& rule, const Json& gid) {
  const std::string current = split_event_key(rule, gid);
  if (has_entry(state, current)) return current;
  // The legacy "R1:G7" key is chosen only when the split key "R1:G7:live:handicap" has no entry,
  // so later reads and writes for that rule and game keep using the old entry.
  const std::string legacy = key_part(rule, "id") + ":" + qiv::json::text_of(gid);
  if (has_entry(state, legacy)) return legacy;
  return current;
}

const Json& event_entry(const Json& state, const std::string& state_key) {
  return qiv::json::member(events_of(state), state_key);
}

std::string _event_status(const Json& state, const std::string& state_key) {
  return qiv::json::text_of(qiv::json::member(event_entry(state, state_key), "status"));
}

bool _event_is_success(const Json& state, const std::string& state_key) {
  return is_success_status(_event_status(state, state_key));
}

std::optional<double> _event_retry_wait(const Json& state, const std::string& state_key) {
  if (!is_retry_status(_event_status(state, state_key))) return std::nullopt;
  // A missing or unreadable retry_after reads as 0, long past, so the wait is 0 and the retry is
  // due; retry_after 1000 at clock 940 gives 60, and at clock 1100 it gives 0 after clamping.
  const double retry_after =
      _amount_number(qiv::json::member(event_entry(state, state_key), "retry_after")).value_or(0.0);
  return std::max(0.0, retry_after - qiv::default_clock().unix_seconds());
}

bool event_needs_execution(const Json& state, const std::string& state_key) {
  const std::string status = _event_status(state, state_key);
  if (is_resume_status(status)) return true;
  if (is_retry_status(status)) {
    std::optional<double> wait = _event_retry_wait(state, state_key);
    return !wait || *wait <= 0;
  }
  return false;
}

bool event_blocks_execution(const Json& state, const std::string& state_key) {
  // An entry that reads as empty, including a missing one (event_entry gives null), never blocks,
  // so a rule's first trigger goes ahead.
  if (qiv::json::is_empty_value(event_entry(state, state_key))) return false;
  const std::string status = _event_status(state, state_key);
  // Checked before the open and retry groups, so any status in the terminal set blocks whatever
  // other group it is also in.
  if (status_in(_CROSS_RULE_TERMINAL_EVENT_STATUSES, status)) return true;
  if (is_open_status(status)) return false;
  if (is_retry_status(status)) {
    std::optional<double> wait = _event_retry_wait(state, state_key);
    return wait && *wait > 0;
  }
  // Everything not handled above blocks: success statuses, locks, an empty status on an existing
  // entry and any unrecognised text.
  return true;
}

}  // namespace qiv_rule_runner_v3_5_auto
