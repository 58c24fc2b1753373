/*
 * Decides from the game clock whether a rule's time conditions can no longer be met. If so, it
 * finishes the rule's open event as stopped. rule_window_exit_reason reads the minute and half
 * from the game and walks the conditions in order. terminate_rule_window_exited_event uses that
 * reason, keeps the saved target amount, records the stop with the window detail, releases the
 * rule's cross-rule lock and prints the event line.
 */
#include "qiv_rule_runner_v3_5_auto/rule_window_exit.hpp"

#include <iostream>

#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_5_auto/amounts.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_arbitration.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_locks.hpp"
#include "qiv_rule_runner_v3_5_auto/event_ledger.hpp"
#include "qiv_rule_runner_v3_5_auto/split_progress.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {

using qiv::Json;
namespace b = qiv_rule_runner_v3_3;

std::optional<std::string> rule_window_exit_reason(const b::GameRecord& game, const Json& rule) {
  const Json& conditions = qiv::json::member(rule, "conditions");
  if (!conditions.is_array()) return std::nullopt;
  // The clock is stripped and upper-cased so the markers MTIME^HT and 2H^ compare regardless of
  // spacing and case.
  const std::string clock = qiv::text::upper(qiv::text::strip(game.clock));
  std::optional<double> minute;
  // The game's own minute wins; the clock text is parsed only when that is missing. With neither,
  // minute conditions are skipped.
  if (game.minute) {
    minute = static_cast<double>(*game.minute);
  } else if (std::optional<int> m = b::parse_minute(clock)) {
    minute = *m;
  }
  for (const Json& c : conditions) {
    if (!c.is_object()) continue;
    const std::string field = qiv::json::member_text(c, "field");
    const std::string op = qiv::json::member_text(c, "op");
    if (field == "match_half" && (op == "==" || op == "=")) {
      const std::optional<double> expected = _amount_number(qiv::json::member(c, "value"));
      // Half-time, a 2H^ clock or match_half 2 each count as the second half being shown.
      const bool second_half_shown = clock == "MTIME^HT" || qiv::text::starts_with(clock, "2H^") ||
                                     (game.match_half && *game.match_half == 2);
      if (expected == 1.0 && second_half_shown) return "FIRST_HALF_ENDED";
      // Minute 90 still counts as inside the second half; from 91 the window is over.
      if (expected == 2.0 && minute && *minute > 90) return "SECOND_HALF_ENDED";
    }
    if (field != "minute" || !minute) continue;
    if (op == "between") {
      const std::optional<double> upper = _amount_number(qiv::json::member(c, "max"));
      if (upper && *minute > *upper) return "MINUTE_WINDOW_ENDED";
      continue;
    }
    const std::optional<double> value = _amount_number(qiv::json::member(c, "value"));
    if (!value) continue;
    // Only upper bounds can close a window. "< 60" ends at minute 60, while "<= 60" or "== 60"
    // ends at minute 61. Lower bounds such as ">=" never close one.
    if (op == "<" && *minute >= *value) return "MINUTE_WINDOW_ENDED";
    if ((op == "==" || op == "<=" || op == "=") && *minute > *value) return "MINUTE_WINDOW_ENDED";
  }
  return std::nullopt;
}

bool terminate_rule_window_exited_event(Json& state, const std::string& state_key, const b::GameRecord& game,
                                        const Json& rule) {
  const std::optional<std::string> detail = rule_window_exit_reason(game, rule);
  if (!detail) return false;
  const Json event = event_entry(state, state_key);
  // Statuses outside the terminable list return false before anything is written.
  if (!status_in(_WINDOW_EXIT_TERMINABLE_STATUSES, qiv::json::member_text(event, "status"))) return false;

  std::optional<double> saved = _amount_number(qiv::json::member(event, "target_amount"));
  // An event without a saved target falls back to the rule's stake, and to 0 when the stake cannot
  // be formatted.
  if (!saved) {
    try {
      saved = _amount_number(format_stake(rule));
    } catch (const std::exception&) {
      saved = 0.0;
    }
  }
  const ProgressNumbers n = _progress_numbers(event, saved.value_or(0.0));
  // The stopped event keeps no retry time.
  state["events"][state_key].erase("retry_after");
  _mark_progress(state, state_key, n.target, n.confirmed, "STOPPED_RULE_NO_LONGER_MATCHES",
                 Json{{"reason", "RULE_WINDOW_EXITED"}, {"window_exit_detail", *detail}, {"pending_attempt", nullptr}});
  const std::string rule_id = qiv::json::text_of(qiv::json::member(rule, "id"));
  // Releases the group lock only for this rule and this event's key.
  release_cross_rule_lock_if_safe(state, cross_rule_group_key(game, rule), rule_id, state_key);
  std::cout << (qiv::console_safe("[事件终止] rule=" + (rule_id.empty() ? std::string("-") : rule_id) +
                                  " gid=" + (game.gid.empty() ? std::string("-") : game.gid) +
                                  " reason=RULE_WINDOW_EXITED confirmed=" + amount_text(n.confirmed) +
                                  " remaining=" + amount_text(n.remaining) + " state=STOPPED_RULE_NO_LONGER_MATCHES") +
                "\n")
            << std::flush;
  return true;
}

}  // namespace qiv_rule_runner_v3_5_auto
