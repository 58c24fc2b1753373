#include "qiv_rule_parser_v4/conditions.hpp"

namespace qiv_rule_parser_v4 {

// Not read yet: such wording stays unrecognised and the residual gate refuses it.
void _handicap_conditions(ParseContext& /*ctx*/) {}
void _flat_handicap_exclusion(ParseContext& /*ctx*/) {}

}  // namespace qiv_rule_parser_v4
