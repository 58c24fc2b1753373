#pragma once
// The one form every legacy pattern is written for, the tracker of recognised text
// and the lookup of league and team short names.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/span_tracker.hpp"

namespace qiv_rule_parser_v3_3 {

using qiv::SpanTracker;

// Full-width ":", ";", ",", "/", "-" and the signs "≥", "≤" become their ASCII forms,
// then white space is stripped at both ends. Full-width digits and inner white space
// stay. Ill-formed UTF-8 is read as U+FFFD.
std::string normalize(std::string_view text);

// A tracker over `text` whose residual ignores this parser's filler words.
SpanTracker make_tracker(std::string text);

// The longest of `keys` that occurs in `text` (equal lengths: the earlier key), or
// the empty text.
std::string longest_contained(std::string_view text, const std::vector<std::string_view>& keys);

// The longest key of an alias table (LEAGUE_ALIASES, TEAM_ALIASES) that occurs in
// `text`, or the empty text.
template <typename Row>
std::string _find_alias(std::string_view text, std::span<const Row> mapping) {
  std::vector<std::string_view> keys;
  for (const Row& row : mapping) keys.push_back(row.key);
  return longest_contained(text, keys);
}

}  // namespace qiv_rule_parser_v3_3
