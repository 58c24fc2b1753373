#include "qiv_rule_parser_v4/conditions.hpp"

namespace qiv_rule_parser_v4 {

// Not read yet: such wording stays unrecognised and the residual gate refuses it.
void _odds_conditions(ParseContext& /*ctx*/) {}

}  // namespace qiv_rule_parser_v4
