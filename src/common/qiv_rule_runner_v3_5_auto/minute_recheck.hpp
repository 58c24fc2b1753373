#pragma once
// The minute diagnostic line for rules with a minute condition: which clock text the
// site gave and which minute was read from it, at the first hit and at the final
// recheck before a split (there with the number of list rows carrying the game's gid).
#include <optional>
#include <string>
#include <string_view>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// The line, or none for a rule without a condition on "minute".
std::optional<std::string> minute_recheck_line(std::string_view stage, const qiv_rule_runner_v3_3::GameRecord& game,
                                               const qiv::Json& rule, std::optional<int> same_gid_count);
// Prints the line when there is one.
void log_minute_recheck_diagnostic(std::string_view stage, const qiv_rule_runner_v3_3::GameRecord& game,
                                   const qiv::Json& rule, std::optional<int> same_gid_count = std::nullopt);

}  // namespace qiv_rule_runner_v3_5_auto
