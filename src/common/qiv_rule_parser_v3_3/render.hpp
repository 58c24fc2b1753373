#pragma once
// A legacy rule record explained in Chinese, line by line, so that the user can check
// what the parser understood.
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "util/json_file.hpp"

namespace qiv_rule_parser_v3_3 {

using DisplayRow = std::pair<std::string_view, std::string_view>;

inline constexpr std::array<DisplayRow, 4> PHASE_TEXT_MAP{{
    {"live", "滚球"}, {"prematch", "赛前"}, {"cross_phase", "赛前→滚球"}, {"sequence", "多步骤"}}};

inline constexpr std::array<DisplayRow, 3> MARKET_TEXT_MAP{{
    {"handicap", "让球"}, {"total", "大小球"}, {"mixed", "混合"}}};

inline constexpr std::array<DisplayRow, 10> TARGET_TEXT_MAP{{
    {"H", "主队"},
    {"C", "客队"},
    {"leading_team", "当前领先队"},
    {"losing_team", "当前落后队"},
    {"handicap_giver", "当前让球方"},
    {"handicap_receiver", "当前受让方"},
    {"pregame_giver", "赛前记录的让球方"},
    {"selected_team", "指定球队"},
    {"O", "大球"},
    {"U", "小球"},
}};

inline constexpr std::array<DisplayRow, 19> FIELD_TEXT_MAP{{
    {"minute", "比赛分钟"},
    {"home_score", "主队进球"},
    {"away_score", "客队进球"},
    {"total_goals", "总进球数"},
    {"selected_team_goal_diff", "指定球队净胜球"},
    {"target_goal_diff", "下注目标净胜球"},
    {"target_handicap", "下注目标让受球"},
    {"handicap_magnitude", "让球绝对值"},
    {"selected_team_is_giver", "指定球队是让球方"},
    {"total_value", "大小球主盘口"},
    {"total_line_minus_goals", "大小球盘口-当前总进球"},
    {"home_odds", "主队赔率"},
    {"away_odds", "客队赔率"},
    {"over_odds", "大球赔率"},
    {"under_odds", "小球赔率"},
    {"target_odds", "下注方向赔率"},
    {"home_red_cards", "主队红牌"},
    {"away_red_cards", "客队红牌"},
    {"minutes_to_kickoff", "距开赛分钟"},
}};

// The explanation: name, scope, phase, market, direction, stake, the execution
// verdict, then the snapshot, conditions and steps when there are any; lines joined
// by a line feed, none at the end. Reads the record only.
std::string human_rule(const qiv::Json& rule);

}  // namespace qiv_rule_parser_v3_3
