#pragma once
// Small readers that several condition parsers share: spans of accepted wordings, the
// text just before or after a match, and the market a condition wording implies.
#include <string>
#include <string_view>
#include <vector>

#include "qiv_rule_parser_v4/rule_record.hpp"
#include "util/regex.hpp"

namespace qiv_rule_parser_v4 {

// A character span [start, end) of the sentence, in code points.
struct CharSpan {
  long long start = 0;
  long long end = 0;
};

// Spans that only touch do not overlap.
bool overlaps(const qiv::RegexMatch& match, const CharSpan& span);
bool overlaps_any(const qiv::RegexMatch& match, const std::vector<CharSpan>& spans);
CharSpan span_of(const qiv::RegexMatch& match);

// Up to `count` characters right before / right after the whole match (fewer near the
// ends of the text).
std::string text_before(std::string_view text, const qiv::RegexMatch& match, long long count);
std::string text_after(std::string_view text, const qiv::RegexMatch& match, long long count);

// "No goal yet" written right after 下半场 (下半场还没进球, 下半场 无入球): zero goals in
// the second half. The second-half goal parser reads it; the score parser must not take
// its no-goal words for a whole-match 0:0.
const qiv::Regex& second_half_no_goal_re();

// The scope's named team (a TeamScopeItem map), or null when the rule has none.
const Json* scope_team(const Json& rule);
// Its `input`, "" when the sentence names no team.
std::string scope_team_input(const Json& rule);

// Sets rule["market"] to `market` when the rule has none or an empty one.
void set_market_if_empty(Json& rule, std::string_view market);

}  // namespace qiv_rule_parser_v4
