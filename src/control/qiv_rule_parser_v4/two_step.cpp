#include "qiv_rule_parser_v4/two_step.hpp"

namespace qiv_rule_parser_v4 {

// Not read yet: such sentences are parsed as ordinary rules, and their unread wording
// is refused by the residual gate.
bool _sequence_parse(ParseContext& /*ctx*/) { return false; }
bool _cross_phase_parse(ParseContext& /*ctx*/) { return false; }
void _repeat_parse(ParseContext& /*ctx*/) {}

}  // namespace qiv_rule_parser_v4
