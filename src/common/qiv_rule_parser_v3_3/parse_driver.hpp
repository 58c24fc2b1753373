#pragma once
// The legacy parser's entry: one Chinese rule sentence to a rule record with the
// reasons that block saving it, notes for the user and what was recognised; and the
// policy that decides whether a parsed rule may go to the real bet submission.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json_file.hpp"

namespace qiv_rule_parser_v3_3 {

struct LegacyParseResult {
  qiv::Json rule;                       // always complete, also when there are errors
  std::vector<std::string> errors;      // any entry blocks saving
  std::vector<std::string> notes;       // block nothing
  std::vector<std::string> recognized;  // "label: text", each once, in order of first recognition
};

// Bet target to the word used in the rule's name.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> TARGET_NAME_MAP{{
    {"H", "主队"},
    {"C", "客队"},
    {"leading_team", "领先队"},
    {"losing_team", "落后队"},
    {"handicap_giver", "让球方"},
    {"handicap_receiver", "受让方"},
    {"pregame_giver", "赛前让球方"},
    {"selected_team", "指定球队"},
    {"O", "大球"},
    {"U", "小球"},
}};

// Never throws for any text. The rule id ends with the current second of
// qiv::default_clock(), read once per call.
LegacyParseResult parse_rule_text(std::string_view raw);

struct ExecutionVerdict {
  bool real_allowed = false;
  std::string reason;
};
// Only a live, single-step, once-per-match handicap rule on a side the verified
// submission handles may be executed for real. Reads any record, also a hand-built
// one with keys missing.
ExecutionVerdict _execution_capability(const qiv::Json& rule);

// The result as one JSON object {"rule", "errors", "notes", "recognized"}.
qiv::Json parse_result_json(const LegacyParseResult& result);

}  // namespace qiv_rule_parser_v3_3
