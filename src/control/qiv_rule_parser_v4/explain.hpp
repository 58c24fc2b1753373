#pragma once
// A rule rendered back into Chinese, one statement per line, for the rule preview.
#include <string>

#include "qiv_rule_parser_v4/rule_record.hpp"

namespace qiv_rule_parser_v4 {

// The explanation's lines joined by "\n" (no line feed at the end).
std::string human_rule(const Json& rule);
// Display text of one number (65.0 -> "65", 0.25 -> "0.25").
std::string _fmt_num(const Json& value);
// Display text of a condition's comparison, without its field (">=65", "60～75").
std::string _fmt_cond(const Json& cond);

}  // namespace qiv_rule_parser_v4
