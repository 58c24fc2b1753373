/*
 * Reads the match scope a user picked from the catalog as JSON: whether it is usable, the items of
 * a "match" scope, normalised team-name keys and the fixture wording to mark.
 * _selected_match_items feeds both the name list and the fixture marking. So only a scope whose
 * mode is exactly "match" contributes names or marks, while _usable_match_scope also accepts
 * league, team and all scopes.
 */
#include "qiv_rule_parser_v4/match_scope.hpp"

#include <algorithm>

#include "qiv_rule_parser_v4/rule_record.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v4 {

namespace txt = qiv::text;

bool _usable_match_scope(const Json* match_scope) {
  if (!match_scope || !match_scope->is_object()) return false;
  const std::string mode = txt::lower(txt::strip(text_at(*match_scope, "mode")));
  static constexpr std::string_view kModes[] = {"match", "league", "team", "all"};
  if (std::find(std::begin(kModes), std::end(kModes), mode) == std::end(kModes)) return false;
  auto items = match_scope->find("items");
  if (items == match_scope->end() || !items->is_array()) return false;
  return mode == "all" || !items->empty();
}

std::vector<Json> _selected_match_items(const Json* match_scope) {
  std::vector<Json> out;
  if (!match_scope || !match_scope->is_object()) return out;
  auto mode = match_scope->find("mode");
  // Unlike _usable_match_scope, this compares the raw mode, so " Match " counts as usable yet
  // selects no items.
  if (mode == match_scope->end() || !mode->is_string() || mode->get_ref<const std::string&>() != "match") {
    return out;
  }
  auto items = match_scope->find("items");
  if (items == match_scope->end() || !items->is_array()) return out;
  for (const auto& item : *items) {
    if (item.is_object()) out.push_back(item);
  }
  return out;
}

std::string _exact_team_key(std::string_view value) {
  static const qiv::Regex kSeparators(R"([\s·•\-_（）()]+)");
  // The text is re-encoded through UTF-32 before folding. Example: "Man · City" and "man-city"
  // both give "mancity".
  return kSeparators.replace_all(txt::casefold(txt::strip(txt::to_utf8(txt::to_u32(value)))), "");
}


std::vector<std::pair<std::string, std::string>> _match_scope_team_names(const Json* match_scope) {
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& item : _selected_match_items(match_scope)) {
    for (const char* side : {"home_name", "away_name"}) {
      std::string name = txt::strip(text_at(item, side));
      std::string key = _exact_team_key(name);
      // Names that reduce to an empty key, such as a missing name, are skipped. The linear scan
      // keeps the first spelling met for each key.
      if (key.empty()) continue;
      bool present = std::any_of(names.begin(), names.end(), [&](const auto& kv) { return kv.first == key; });
      if (!present) names.emplace_back(std::move(key), std::move(name));
    }
  }
  return names;
}

void _mark_selected_match_fixture(std::string_view text, SpanTracker& tracker, const Json* match_scope) {
  for (const auto& item : _selected_match_items(match_scope)) {
    const std::string home = txt::strip(text_at(item, "home_name"));
    const std::string away = txt::strip(text_at(item, "away_name"));
    // Both names are needed to build the fixture pattern, so an item missing either is not marked.
    // A pattern that fails to compile is skipped.
    if (home.empty() || away.empty()) continue;
    const auto pattern = compile_pattern(qiv::Regex::escape(home) + R"(\s*(?:对|對|vs\.?|VS\.?)\s*)" +
                                         qiv::Regex::escape(away));
    if (pattern) tracker.mark_match(pattern->search(text), "已选比赛");
  }
}

}  // namespace qiv_rule_parser_v4
