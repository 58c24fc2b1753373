#pragma once
// What the rule text parser knows of a match scope that the user picked in the match
// catalog: whether it counts, its selected matches, team-name keys, and the fixture
// text ("A 对 B") that writing the chosen match into the sentence produces.
#include <string>
#include <string_view>
#include <vector>

#include "qiv_rule_parser_v4/span_tracker.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_parser_v4 {

using qiv::Json;

// Whether the scope counts: a map whose mode (stripped, lower-cased) is "match",
// "league", "team" or "all" and whose items are a list, non-empty unless mode is "all".
// A null pointer is an absent scope.
bool _usable_match_scope(const Json* match_scope);

// The item maps of a scope whose mode is exactly "match", in order (copies).
std::vector<Json> _selected_match_items(const Json* match_scope);

// Comparison key of a team name: stripped, case-folded, blanks, middle dots, bullets,
// hyphens, low lines and parentheses removed.
std::string _exact_team_key(std::string_view value);

// Team names of the selected matches by their key, in insertion order (home before
// away, first form of a key kept).
std::vector<std::pair<std::string, std::string>> _match_scope_team_names(const Json* match_scope);

// Marks the first "home 对/vs away" of every selected match in `text` with "已选比赛".
void _mark_selected_match_fixture(std::string_view text, SpanTracker& tracker, const Json* match_scope);

}  // namespace qiv_rule_parser_v4
