#pragma once
// The writes of a split order's progress into its event entry: the general progress
// mark, the ambiguous lock, the stop, one proven wager and the late wager id. Every
// write goes through the base module's mark_event, which saves the whole state
// document (file and folder flushed) before it returns; each line is printed after
// its write. A failed save reaches the caller with the in-memory entry changed.
#include <string>
#include <string_view>

#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

struct ProgressNumbers {
  double target = 0;
  double confirmed = 0;
  double remaining = 0;
};

// target: the entry's `target_amount` when it is above 0, else the caller's;
// confirmed: the entry's `confirmed_filled_amount` (missing, unreadable or below 0: 0);
// remaining: max(0, target - confirmed).
ProgressNumbers _progress_numbers(const qiv::Json& event, double target);

// Merges `further` (an object), then status and the three amounts as clean amounts.
void _mark_progress(qiv::Json& state, const std::string& state_key, double target, double confirmed,
                    std::string_view status, const qiv::Json& further = qiv::Json::object());

// "LOCKED_AMBIGUOUS" with `reason`; the pending attempt stays. Prints the lock line.
void _lock_ambiguous(qiv::Json& state, const std::string& state_key, double target, double confirmed,
                     std::string_view reason, const qiv::Json& further = qiv::Json::object());

// A stop status with `reason` and no pending attempt. Prints the stop line.
void _stop_split(qiv::Json& state, const std::string& state_key, double target, double confirmed,
                 std::string_view status, std::string_view reason);

// Records one proven wager of `amount` (a number or numeric text): "PARTIALLY_FILLED"
// or "FILLED" with the ids, count and amounts; "LOCKED_AMBIGUOUS" when the amount is
// not above 0, passes the remainder or would pass the target (beyond 1e-9). A ticket
// or wager id already recorded gives the current status without any write.
std::string _record_confirmed_fill(qiv::Json& state, const std::string& state_key, double target,
                                   const qiv::Json& amount, const std::string& ticket_id = {},
                                   const std::string& wager_id = {}, const std::string& code = {});

// Adds a wager id found after a fill recorded from its ticket id; nothing for an empty id.
void _attach_wager_metadata(qiv::Json& state, const std::string& state_key, const std::string& wager_id);

}  // namespace qiv_rule_runner_v3_5_auto
