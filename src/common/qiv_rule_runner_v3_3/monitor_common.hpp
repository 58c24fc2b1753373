#pragma once
// Small pieces shared by the monitor-only rule kinds.
#include <optional>
#include <string>
#include <string_view>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

// The rule's `id`; throws std::invalid_argument when the rule has none.
const qiv::Json& required_rule_id(const qiv::Json& rule);

// "<rule id>:<game_key>", the key of a rule's record for one game in the state document.
std::string rule_game_key(const qiv::Json& rule, const GameRecord& game);

// A member of a map that must be there; throws std::invalid_argument naming `what`.
const qiv::Json& required_member(const qiv::Json& object, std::string_view key, std::string_view what);

// Whether the rule has the given phase.
bool has_phase(const qiv::Json& rule, std::string_view phase);

// A game value in the shared text form, "None" when missing.
std::string value_text(const std::optional<long long>& value);

// Prints `body` made console-safe (team names and scores come from the site) on a line
// of its own, after an empty line when `blank_line_before`.
void print_monitor_line(const std::string& body, bool blank_line_before);

}  // namespace qiv_rule_runner_v3_3
