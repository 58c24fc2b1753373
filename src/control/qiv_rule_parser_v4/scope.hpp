#pragma once
// Which matches a rule watches: today, today's unstarted matches, all matches, the
// five big leagues, league lists and names, and one team with its position.
#include <array>
#include <string_view>

#include "qiv_rule_parser_v4/context.hpp"

namespace qiv_rule_parser_v4 {

inline constexpr std::array<std::string_view, 5> FIVE_LEAGUES{"英超", "意甲", "西甲", "德甲", "法甲"};

// Writes the rule's scope from the sentence and marks what it read; may add the
// note on "今晚". Reports no errors.
void _scope_parse(ParseContext& ctx);

}  // namespace qiv_rule_parser_v4
