#pragma once
// Condition parsers: each reads one kind of condition wording in the sentence, marks
// what it understood in the tracker and appends conditions to the rule (through
// add_condition). None adds errors; unread wording is left to the residual gate.
#include "qiv_rule_parser_v4/context.hpp"

namespace qiv_rule_parser_v4 {

// Match minutes: 65分钟以上, 60-75分钟, 分钟>=65, 80分钟以内, 70分钟 ...
void _minute_conditions(ParseContext& ctx);

// Score: exact scores, no goal yet, lead/deficit, goal difference, total goals.
void _score_conditions(ParseContext& ctx);

// Handicap line of the bet target and handicap size; the level-handicap exclusion.
void _handicap_conditions(ParseContext& ctx);
void _flat_handicap_exclusion(ParseContext& ctx);

// Total (over/under) line conditions.
void _total_conditions(ParseContext& ctx);

// Odds conditions (side odds and the bet direction's odds).
void _odds_conditions(ParseContext& ctx);

// Red cards, match half, second-half goals, and the second-half minute window.
void _redcard_conditions(ParseContext& ctx);
void _match_half_conditions(ParseContext& ctx);
void _second_half_goal_conditions(ParseContext& ctx);
void _apply_match_half_minute_window(Json& rule);

}  // namespace qiv_rule_parser_v4
