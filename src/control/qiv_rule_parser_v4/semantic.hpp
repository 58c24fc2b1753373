#pragma once
// Contradictions between the parts of a finished rule, as Chinese error texts.
#include <string>
#include <vector>

#include "qiv_rule_parser_v4/rule_record.hpp"

namespace qiv_rule_parser_v4 {

// One text per contradiction, in check order; empty when there is none. Reads the
// temporary keys _direction_market and _odds_bound_target; changes nothing.
std::vector<std::string> _semantic_errors(const Json& rule);

}  // namespace qiv_rule_parser_v4
