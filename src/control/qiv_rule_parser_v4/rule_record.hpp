#pragma once
// The rule record and the rules document: JSON-shaped maps with a fixed key order,
// the one form of a rule that the whole system reads.
#include <optional>
#include <string>
#include <string_view>

#include "util/json_file.hpp"

namespace qiv_rule_parser_v4 {

using qiv::Json;

inline constexpr std::string_view VERSION = "3.3";
inline constexpr std::string_view PARSER_VERSION = "4.0";
inline constexpr std::string_view DEFAULT_TODAY_TZ = "America/New_York";
inline constexpr int DEFAULT_TODAY_CUTOFF_HOUR = 12;

// A new rule with the seventeen keys of a fresh record; every member is new.
Json _empty_rule(std::string_view source_text);

// Appends one condition to rule["conditions"] unless an equal one is already there.
// `value`, `minv` and `maxv` are numbers or decimal texts (stored as floating-point
// numbers); `values` is the member list of an "in" condition. Null means "not given".
void add_condition(Json& rule, std::string_view field, std::string_view op,
                   const Json& value = nullptr, const Json& minv = nullptr,
                   const Json& maxv = nullptr, const Json& values = nullptr);

// Condition equality: same keys with equal values, numbers by value (1 == 1.0),
// lists member by member; key order does not matter.
bool conditions_equal(const Json& a, const Json& b);

// A new rules document holding the given rules (a JSON list; anything else counts as
// none). The rule maps are copied by value into the new list.
Json make_doc(const Json& rules = Json::array());

// --- Small readers shared by the parser steps -----------------------------------

// A value as text the way the rule text parser reads loose values: absent, null,
// false, zero and empty values give ""; true gives "True"; other numbers their
// decimal form; texts themselves; lists and maps their compact JSON.
std::string json_as_text(const Json& value);

// map[key] as text (json_as_text), "" when `map` is not a map or lacks the key.
std::string text_at(const Json& map, std::string_view key);

// True when `value` is a non-empty text / a non-empty list / not null and not "".
bool is_set(const Json& value);

// A JSON number from a floating-point amount: an integer when it has no fraction and
// fits into a 64-bit integer, otherwise the floating-point number.
Json whole_or_float(double v);

// A number or decimal text as a floating-point number; nullopt when it does not convert.
std::optional<double> json_to_float(const Json& value);

}  // namespace qiv_rule_parser_v4
