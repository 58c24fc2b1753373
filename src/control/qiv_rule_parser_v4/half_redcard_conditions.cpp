#include "qiv_rule_parser_v4/conditions.hpp"

namespace qiv_rule_parser_v4 {

// Not read yet: such wording stays unrecognised and the residual gate refuses it.
void _redcard_conditions(ParseContext& /*ctx*/) {}
void _match_half_conditions(ParseContext& /*ctx*/) {}
void _second_half_goal_conditions(ParseContext& /*ctx*/) {}
void _apply_match_half_minute_window(Json& /*rule*/) {}

}  // namespace qiv_rule_parser_v4
