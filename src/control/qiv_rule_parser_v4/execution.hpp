#pragma once
// Whether a parsed rule may bet for real or only be monitored, with the reason shown
// to the user.
#include <string>
#include <utility>

#include "qiv_rule_parser_v4/rule_record.hpp"

namespace qiv_rule_parser_v4 {

// (real_allowed, reason). Reads steps, snapshot, once_per_match, phase, market and
// bet_target; a missing key counts as absent (once_per_match as true).
std::pair<bool, std::string> _execution_capability(const Json& rule);

}  // namespace qiv_rule_parser_v4
