/*
 * Implements the shared readers: half-open overlap tests between a regex match and character
 * spans, clamped slices of the text around a match, a second-half no-goal pattern compiled once,
 * and null-safe access to the rule's scope team and market.
 */
#include "qiv_rule_parser_v4/condition_text.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace qiv_rule_parser_v4 {

bool overlaps(const qiv::RegexMatch& match, const CharSpan& span) {
  // Half-open test: a match [2,5) and a span [5,8) give 2 < 8 but not 5 < 5, so touching spans do
  // not overlap.
  return match.start(0) < span.end && span.start < match.end(0);
}

bool overlaps_any(const qiv::RegexMatch& match, const std::vector<CharSpan>& spans) {
  return std::any_of(spans.begin(), spans.end(), [&](const CharSpan& s) { return overlaps(match, s); });
}

CharSpan span_of(const qiv::RegexMatch& match) { return CharSpan{match.start(0), match.end(0)}; }

std::string text_before(std::string_view text, const qiv::RegexMatch& match, long long count) {
  const long long end = match.start(0);
  // Clamped at 0, so a match starting at position 2 with count 5 returns only the two characters
  // before it.
  return qiv::text::slice(text, std::max(0LL, end - count), end);
}

std::string text_after(std::string_view text, const qiv::RegexMatch& match, long long count) {
  const long long start = match.end(0);
  return qiv::text::slice(text, start, start + count);
}

const qiv::Regex& second_half_no_goal_re() {
  static const qiv::Regex re(R"(下半场\s*(?:还没有|还没|没有|无)\s*(?:进球|入球))");
  return re;
}

const Json* scope_team(const Json& rule) {
  if (!rule.is_object()) return nullptr;
  auto scope = rule.find("scope");
  if (scope == rule.end() || !scope->is_object()) return nullptr;
  auto team = scope->find("team");
  if (team == scope->end() || !team->is_object()) return nullptr;
  return &*team;
}

std::string scope_team_input(const Json& rule) {
  const Json* team = scope_team(rule);
  return team ? text_at(*team, "input") : std::string();
}

void set_market_if_empty(Json& rule, std::string_view market) {
  if (text_at(rule, "market").empty()) rule["market"] = std::string(market);
}

}  // namespace qiv_rule_parser_v4
