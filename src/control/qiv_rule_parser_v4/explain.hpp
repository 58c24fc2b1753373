#pragma once
// A rule rendered back into Chinese, one statement per line, for the rule preview.
#include <string>
#include <vector>

#include "qiv_rule_parser_v4/rule_record.hpp"

namespace qiv_rule_parser_v4 {

// The explanation's lines joined by "\n" (no line feed at the end).
std::string human_rule(const Json& rule);
// The lines of human_rule that tell the rule's own scope, in their order: "范围：今天" or
// "范围：全部比赛", "联赛：" + league names joined " / ", "球队：" + team (each only when set).
std::vector<std::string> human_rule_scope_lines(const Json& rule);
// Display text of one number (65.0 -> "65", 0.25 -> "0.25").
std::string _fmt_num(const Json& value);
// Display text of a condition's comparison, without its field (">=65", "60～75").
std::string _fmt_cond(const Json& cond);

}  // namespace qiv_rule_parser_v4
