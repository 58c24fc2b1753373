#pragma once
// One rule condition applied to the value its field has for a game (or to a quote's
// value): true (holds), false (does not hold) or nullopt (cannot be decided). The rule
// match turns nullopt into "UNKNOWN", on which nothing is ever bet.
#include <optional>

#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

// Equality ("=", "==", members of "in") holds when the numbers differ by less than this;
// the order operators and "between" compare exactly.
inline constexpr double kCompareTolerance = 1e-9;

// The number an operand stands for: a number itself, a boolean 1 or 0, a text that spells
// a decimal number (white space around allowed); nullopt for anything else.
std::optional<double> compare_number(const qiv::Json& operand);

// `condition` is a RuleCondition (op, field, value | min, max | values). nullopt when the
// actual value is missing or not a number, when the condition cannot be applied (an
// unknown operator; its value, min, max or values missing or not numbers), or for the
// "score_pair" field when a pair is malformed. Never throws, never changes its arguments.
std::optional<bool> compare(const qiv::Json& actual, const qiv::Json& condition);

}  // namespace qiv_rule_runner_v3_3
