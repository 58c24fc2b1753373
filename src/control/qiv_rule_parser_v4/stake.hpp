#pragma once
// The amount to bet.
#include "qiv_rule_parser_v4/context.hpp"

namespace qiv_rule_parser_v4 {

// 金额=50 / 下注金额:50.5, or a sentence ending in a buy word, a direction and a bare
// number (买小球50). Writes the rule's stake; reports no errors.
void _stake_parse(ParseContext& ctx);

}  // namespace qiv_rule_parser_v4
