#pragma once
// The direction of a rule (what it bets on) and the market that direction implies;
// with picked matches, the binding of a team named as the bet to one of their teams.
#include <array>
#include <string>
#include <string_view>

#include "qiv_rule_parser_v4/context.hpp"

namespace qiv_rule_parser_v4 {

struct DirectionWord {
  std::string_view word;
  std::string_view market;      // "handicap" or "total"
  std::string_view bet_target;  // BetTarget value
};

// Direction words in table order.
inline constexpr std::array<DirectionWord, 25> DIRECTION_MAP{{
    {"主队", "handicap", "H"},
    {"主", "handicap", "H"},
    {"客队", "handicap", "C"},
    {"客", "handicap", "C"},
    {"领先队", "handicap", "leading_team"},
    {"领先球队", "handicap", "leading_team"},
    {"领先方", "handicap", "leading_team"},
    {"领先的一方", "handicap", "leading_team"},
    {"正在领先的球队", "handicap", "leading_team"},
    {"落后队", "handicap", "trailing_team"},
    {"落后球队", "handicap", "trailing_team"},
    {"落后方", "handicap", "trailing_team"},
    {"落后的一方", "handicap", "trailing_team"},
    {"正在落后的球队", "handicap", "trailing_team"},
    {"让球方", "handicap", "handicap_giver"},
    {"让方", "handicap", "handicap_giver"},
    {"让盘方", "handicap", "handicap_giver"},
    {"受让方", "handicap", "handicap_receiver"},
    {"受让队", "handicap", "handicap_receiver"},
    {"赛前让球方", "handicap", "pregame_giver"},
    {"指定球队", "handicap", "selected_team"},
    {"大球", "total", "O"},
    {"大", "total", "O"},
    {"小球", "total", "U"},
    {"小", "total", "U"},
}};

// Phrases accepted only after a buy word, and the direction word each stands for.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> DIRECTION_PHRASE_ALIASES{{
    {"让球那边", "让球方"},
    {"受让那边", "受让方"},
}};

// The DIRECTION_MAP words, longest first (equal lengths in table order), escaped and
// joined with "|".
const std::string& direction_alias_re();

const DirectionWord* direction_word(std::string_view word);

// Reads the direction into bet_target (and market when still empty), and binds a team
// of the picked matches; may append errors about their team names.
void _direction_parse(ParseContext& ctx);

}  // namespace qiv_rule_parser_v4
