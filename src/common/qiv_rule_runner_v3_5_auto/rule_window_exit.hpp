#pragma once
// A rule whose time window is over (first half ended, minute 90 passed, a minute bound
// passed) can never match the game again; its open event is finished as stopped and
// the rule's own group lock released, so that the group is not held for the rest of
// the match. Events that may have an order in flight or an unproven outcome are never
// touched.
#include <optional>
#include <string>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// "FIRST_HALF_ENDED", "SECOND_HALF_ENDED" or "MINUTE_WINDOW_ENDED" from the first
// condition, in the rule's order, whose window the game's clock has passed; none
// otherwise. Pure.
std::optional<std::string> rule_window_exit_reason(const qiv_rule_runner_v3_3::GameRecord& game,
                                                   const qiv::Json& rule);

// Finishes the event under state_key ("PENDING", "PARTIALLY_FILLED" or a retry status
// only) as "STOPPED_RULE_NO_LONGER_MATCHES" with reason "RULE_WINDOW_EXITED" (saved),
// releases this rule's and event's lock of the group and prints the "[事件终止]" line.
// False, with nothing written, when the window is open or the status is another.
bool terminate_rule_window_exited_event(qiv::Json& state, const std::string& state_key,
                                        const qiv_rule_runner_v3_3::GameRecord& game, const qiv::Json& rule);

}  // namespace qiv_rule_runner_v3_5_auto
