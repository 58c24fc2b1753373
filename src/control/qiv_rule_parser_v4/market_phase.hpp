#pragma once
// Market words (handicap or over/under), the phase (live, pre-match, both) and the
// time label.
#include "qiv_rule_parser_v4/context.hpp"

namespace qiv_rule_parser_v4 {

// Play clause, labelled market clause (may set the phase too) and market words.
void _market_marker_parse(ParseContext& ctx);

// 滚球 / 赛前 / 开赛前, or the phase inferred from minute or score wording (with a note).
void _phase_parse(ParseContext& ctx);

// Marks the first "时间:" label; the minute parser reads what follows it.
void _time_label_parse(ParseContext& ctx);

}  // namespace qiv_rule_parser_v4
