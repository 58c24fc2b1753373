#pragma once
// The entry of the rule text parser: one Chinese rule sentence to a rule record, or
// to the Chinese reasons why it cannot be saved.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qiv_rule_parser_v4/rule_record.hpp"

namespace qiv_rule_parser_v4 {

struct RuleTextParseResult {
  Json rule;                            // always present, also when there are errors
  std::vector<std::string> errors;      // any entry: the rule must not be saved
  std::vector<std::string> notes;       // for the user; never blocking
  std::vector<std::string> recognized;  // "label: recognised text", each line once
};

// Short label of each bet target in a rule's name.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 11> TARGET_NAME_LABELS{{
    {"H", "主队"},
    {"C", "客队"},
    {"leading_team", "领先队"},
    {"trailing_team", "落后队"},
    {"losing_team", "落后队"},
    {"handicap_giver", "让球方"},
    {"handicap_receiver", "受让方"},
    {"pregame_giver", "赛前让球方"},
    {"selected_team", "指定球队"},
    {"O", "大球"},
    {"U", "小球"},
}};

// Parses one rule sentence. `match_scope` is the MatchScope the user picked, or null;
// it is only read, and a usable one is deep-copied into the rule. Never throws for any
// text; keeps no state, so it may run on several threads at once. The rule id takes
// the current second from qiv::default_clock().
RuleTextParseResult parse_rule_text(std::string_view raw, const Json* match_scope = nullptr);

// The result as one JSON object {"rule", "errors", "notes", "recognized"}.
Json parse_result_json(const RuleTextParseResult& result);

}  // namespace qiv_rule_parser_v4
