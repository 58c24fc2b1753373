#pragma once
// Two-step rules (under from kick-off, then over if no goal by a minute), cross-phase
// rules (pre-match snapshot of the handicap giver, then live tracking) and the
// repeat wording (once per match, repeatable, interval).
#include "qiv_rule_parser_v4/context.hpp"

namespace qiv_rule_parser_v4 {

// True when the sentence is a two-step rule; then phase, market, bet target, stake and
// steps are written. On false nothing is changed or marked.
bool _sequence_parse(ParseContext& ctx);

// True when the sentence is a cross-phase rule; then phase, market, bet target,
// snapshot and the trailing condition are written. On false nothing is changed.
bool _cross_phase_parse(ParseContext& ctx);

// once_per_match and cooldown_seconds from their wordings, when present.
void _repeat_parse(ParseContext& ctx);

}  // namespace qiv_rule_parser_v4
