#pragma once
// The legacy rule record: making an empty record, adding trigger conditions, the
// small text conversions the parser relies on, and the rules document.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/json_file.hpp"

namespace qiv_rule_parser_v3_3 {

// A bound or value that is absent or not a number.
class ConditionValueError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A new LegacyRuleRecord (17 keys in their fixed order) with its own nested values.
qiv::Json _empty_rule(std::string_view source_text);

// Appends {field, op, value} or, for "between", {field, op, min, max}. Values are
// numbers or texts holding a decimal number; null stands for absent.
// Throws ConditionValueError for a missing or non-numeric value.
void add_condition(qiv::Json& rule, std::string_view field, std::string_view op,
                   const qiv::Json& value = nullptr, const qiv::Json& minv = nullptr,
                   const qiv::Json& maxv = nullptr);

// Rule identifier made from a name: white space runs and other separators become
// "_", at most 48 code points, "rule" when nothing is left.
std::string clean_id(std::string_view s);

// The operator of a comparison word; the default for an empty word; any other text
// unchanged.
std::string op_token(std::string_view s, std::string_view default_op = "=");

// A handicap or total line ("0.5", "-0.5/1", "2/2.5", full-width slash and digits
// allowed): one leading sign applies to the mean of the parts. nullopt when unusable.
// Not the game feed's reader of the same name, which keeps each part's own sign.
std::optional<double> parse_line_value(std::string_view s);

// The text under `key` of a map; empty when the key is missing or holds no text.
std::string text_at(const qiv::Json& map, std::string_view key);

// {"version": VERSION, "rules": [...]} with a copy of the given rules.
qiv::Json make_doc(const qiv::Json& rules = qiv::Json::array());

}  // namespace qiv_rule_parser_v3_3
