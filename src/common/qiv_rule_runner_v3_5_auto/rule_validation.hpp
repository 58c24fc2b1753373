#pragma once
// Whether a saved rule is well formed for the current engine: every problem at once, as
// texts in a fixed order (match scope, exact score, selected team, minutes, halves,
// second-half goals, basics); an empty list means valid. Pure and thread-safe: both
// programs call it (the runner before loading a rule, the control program before saving).
#include <stdexcept>
#include <string>
#include <vector>

#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// A rule whose shape is not the one the parser writes (not a map, a non-empty
// `conditions` that is not a list, a condition that is not a map, a `scope` or its team
// entry that is not a map where the selected-team check reads it). Callers treat it as
// an unreadable rules file.
class RuleShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// All problems; throws RuleShapeError for a rule of the wrong shape.
std::vector<std::string> validate_rule(const qiv::Json& rule);

// The checks' codes, without prefixes. The first two give at most one code.
std::vector<std::string> _exact_score_errors(const qiv::Json& rule);
std::vector<std::string> _selected_team_context_errors(const qiv::Json& rule);
std::vector<std::string> _minute_condition_errors(const qiv::Json& rule);

// Not a boolean, reads as a real number, at least 0 and whole: 2, 2.0, "2".
bool _valid_score_number(const qiv::Json& value);

}  // namespace qiv_rule_runner_v3_5_auto
