#pragma once
// The current value of one named quantity (a condition's `field`) for one game under one
// rule: a number, a (home, away) goals pair, or none when the data it needs is missing.
// Missing data is never 0; the rule match turns none into "UNKNOWN".
#include <optional>
#include <string_view>
#include <variant>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

struct ScorePair {
  long long home = 0;
  long long away = 0;
  bool operator==(const ScorePair&) const = default;
};

// None, a whole number (goals, minutes, cards), a real (lines, odds) or a score pair.
using ConditionValue = std::variant<std::monostate, long long, double, ScorePair>;

// The value in the form compare() and the condition trace take: null, a number, or
// [home, away].
qiv::Json to_json(const ConditionValue& value);

// `snapshot`: the stored cross-phase giver record or nullptr; it only matters for the
// bet target "pregame_giver". A field name outside the known set gives none.
ConditionValue condition_value(const GameRecord& game, const qiv::Json& rule, std::string_view field,
                               const qiv::Json* snapshot = nullptr);

// The stored facts that the auto cycle attaches to a game before the rules run, read as
// the record's kinds: half-time goals as a whole number (a whole-number text counts, a
// real is cut to its whole part, the text "1.5" does not convert), the live opening
// total as a real (a decimal text counts). nullopt when the value does not convert.
std::optional<long long> stored_whole_number(const qiv::Json& value);
std::optional<double> stored_real_number(const qiv::Json& value);

}  // namespace qiv_rule_runner_v3_3
