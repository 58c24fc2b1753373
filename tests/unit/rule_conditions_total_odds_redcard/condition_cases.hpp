#pragma once
// Runs one condition parser over a sentence and shows what it wrote in a compact
// form that tables of cases can state: "field op value", "field between min max",
// "field in [a, b]", numbers in their shortest form.
#include <functional>
#include <string>
#include <vector>

#include "qiv_rule_parser_v4/context.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_parser_v4::test {

using Conds = std::vector<std::string>;
using Labels = std::vector<SpanTracker::Label>;

std::string show_number(const Json& v);
std::string show_condition(const Json& c);
Conds show_conditions(const Json& rule);

// A context over `text` whose rule has the given market, bet target and phase.
ParseContext context_for(const std::string& text, const std::string& market = "",
                         const std::string& bet_target = "", const std::string& phase = "");

// True when every stored value, min, max and list member is a floating-point number.
bool all_numbers_are_floats(const Json& rule);

}  // namespace qiv_rule_parser_v4::test
