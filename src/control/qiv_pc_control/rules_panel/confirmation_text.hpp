#pragma once
// The text the user confirms before a rule is saved: the match scope picked in the
// scope selector, then "标准规则：" and the rule's explanation, without the explanation's
// own scope lines (the picked scope stands in their place). Pure functions.
#include <string>
#include <string_view>

#include "util/json_file.hpp"

namespace qiv_pc_control {

// "比赛范围：全部比赛", or two lines "比赛范围：按联赛|按比赛|按球队" and
// "已选联赛|已选比赛|已选球队：" + the items' display names joined by "、" ("未选择" for none).
// Any value is accepted: it is read as a stored match scope.
std::string _format_match_scope_for_confirmation(const qiv::Json& selected_scope);

// The text with LF line ends and no white space at either end. When `rule` is given
// (the rule that human_rule explained), the lines directly below a line "我理解为："
// that are exactly one of the scope lines human_rule renders for that rule are left
// out, up to the first other non-empty line. Without a rule (the rule helper's own
// text) no line is left out.
std::string _remove_legacy_scope_from_human_rule(std::string_view text, const qiv::Json* rule = nullptr);

// The scope block, an empty line, "标准规则：" and the cleaned explanation, trimmed.
std::string _format_rule_confirmation_content(std::string_view content, const qiv::Json& selected_scope,
                                              const qiv::Json* rule = nullptr);

}  // namespace qiv_pc_control
