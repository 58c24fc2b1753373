#pragma once
// Normalisation of the site's game-list values into comparable keys and numbers.
// All pure: bad or missing text gives the empty text or nullopt, never an error.
// Missing values stay missing: nothing here turns them into 0.
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace qiv_rule_runner_v3_3 {

// Name key of a team or league: trimmed, lower-cased, without white space and the
// separators · • - _ （ ） ( ). Keys reach the state document, so this is a stored format.
std::string norm(std::string_view s);

// Trimmed text of the first direct child element named `name`; empty when missing.
std::string txt(const pugi::xml_node& node, const char* name);

// `s` trimmed as qiv::text::strip trims it, without a copy in the usual case: `s`
// itself when neither end can be white space, else a view of `owned`.
std::string_view trimmed_view(std::string_view s, std::string& owned);

// Whole-text integer / decimal number after trimming; nullopt otherwise.
std::optional<long long> optional_int(std::string_view s);
std::optional<double> optional_float(std::string_view s);

// Minute of the live clock ("1H^23" -> 23, "MTIME^HT" -> 45); nullopt when unreadable.
std::optional<int> parse_minute(std::string_view s);

// 1 or 2 while a half is running ("1H^", "2H^", any letter case); nullopt otherwise.
std::optional<int> parse_match_half(std::string_view s);

// A line as the site writes it: the mean of its "/"-separated parts, each with its own
// sign ("-0.5/-1" -> -0.75). Not the legacy parser's reader of the same name.
std::optional<double> parse_line_value(std::string_view s);

// Handicap of `side` ("H" or "C") when `strong` gives it: the giving side is negative.
// A level line is 0.0 for both sides whatever `strong` says.
std::optional<double> signed_handicap(std::string_view side, std::string_view strong,
                                      std::optional<double> magnitude);

}  // namespace qiv_rule_runner_v3_3
