/*
 * Arbitrates between candidates that share one game, phase and market key. Each rule's scope mode
 * gives it a rank. resolve_cross_rule_candidates checks, copies and annotates every candidate and
 * groups them by key in first-seen order. It then suppresses those below the group's top rank, and
 * lets the first top candidate win only when all of them agree on one resolved direction.
 */
#include "qiv_rule_runner_v3_5_auto/cross_rule_arbitration.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "qiv_rule_runner_v3_3/scope.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

using qiv::Json;
namespace b = qiv_rule_runner_v3_3;

// A value as trimmed text; "" for absent or null.
std::string trimmed_text(const Json& v) {
  // Strings are stripped as they are; other values go through text_of first.
  if (v.is_null()) return {};
  return qiv::text::strip(v.is_string() ? v.get_ref<const std::string&>() : qiv::json::text_of(v));
}

bool has_input(const Json& entry) {
  return entry.is_object() && !trimmed_text(qiv::json::member(entry, "input")).empty();
}

}  // namespace

std::string _rule_scope_mode(const Json& rule) {
  const Json& match_scope = qiv::json::member(rule, "match_scope");
  if (match_scope.is_object()) {
    // A match_scope mode outside the four, after trimming and lower-casing, falls back to the
    // legacy scope, so "match" can only come from match_scope.
    const std::string mode = qiv::text::lower(trimmed_text(qiv::json::member(match_scope, "mode")));
    for (const ScopePriority& p : _RULE_SCOPE_PRIORITIES)
      if (p.mode == mode) return mode;
  }
  const Json& scope = qiv::json::member(rule, "scope");
  if (!scope.is_object()) return "all";
  // Team is checked before league, so a rule with both inputs counts as "team".
  if (has_input(qiv::json::member(scope, "team"))) return "team";
  if (has_input(qiv::json::member(scope, "league")) || qiv::json::is_set(qiv::json::member(scope, "league_any"))) {
    return "league";
  }
  return "all";
}

int rule_scope_priority(const Json& rule) {
  const std::string mode = _rule_scope_mode(rule);
  for (const ScopePriority& p : _RULE_SCOPE_PRIORITIES)
    if (p.mode == mode) return p.rank;
  return 1;
}

// E.g. gid " 123 ", phase "live" and market "ou" give "123:live:ou".
std::string cross_rule_group_key(std::string_view gid, const Json& rule) {
  return qiv::text::strip(gid) + ":" + trimmed_text(qiv::json::member(rule, "phase")) + ":" +
         trimmed_text(qiv::json::member(rule, "market"));
}

std::string cross_rule_group_key(const b::GameRecord& game, const Json& rule) {
  return cross_rule_group_key(game.gid, rule);
}

std::string effective_rule_direction(const b::GameRecord& game, const Json& rule) {
  const std::string target = trimmed_text(qiv::json::member(rule, "bet_target"));
  // A bet target of "O" or "U" takes precedence over any side.
  if (target == "O" || target == "U") return target;
  const std::string side = b::resolve_side(game, rule, nullptr);
  return side == "H" || side == "C" ? side : std::string();
}

std::vector<CrossRuleDecision> resolve_cross_rule_candidates(const std::vector<CrossRuleCandidate>& candidates) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<CrossRuleCandidate>> groups;
  int sequence = 0;
  for (const CrossRuleCandidate& input : candidates) {
    // Every candidate is checked in this first pass, so one bad candidate throws before any
    // decision is made.
    if (!input.rule || !input.rule->is_object() || !input.game) {
      throw std::invalid_argument("cross-rule candidate requires rule and game objects");
    }
    CrossRuleCandidate c = input;
    // sequence numbers the candidates in input order across all groups.
    c.sequence = sequence++;
    c.group_key = cross_rule_group_key(*c.game, *c.rule);
    c.scope_mode = _rule_scope_mode(*c.rule);
    c.scope_priority = rule_scope_priority(*c.rule);
    c.direction = effective_rule_direction(*c.game, *c.rule);
    auto [it, added] = groups.try_emplace(c.group_key);
    if (added) order.push_back(c.group_key);
    it->second.push_back(std::move(c));
  }

  std::vector<CrossRuleDecision> decisions;
  for (const std::string& key : order) {
    std::vector<CrossRuleCandidate>& group = groups[key];
    // The group's best rank; at least one candidate reaches it, so top below is never empty.
    int highest = 0;
    for (const CrossRuleCandidate& c : group) highest = std::max(highest, c.scope_priority);
    CrossRuleDecision d;
    d.group_key = key;
    std::vector<CrossRuleCandidate> top;
    std::set<std::string> directions;
    for (CrossRuleCandidate& c : group) {
      if (c.scope_priority < highest) {
        d.outcomes.push_back({std::move(c), "SUPPRESSED_SCOPE_OVERRIDE"});
      } else {
        directions.insert(c.direction);
        top.push_back(std::move(c));
      }
    }
    // An unresolved direction, or two different ones (e.g. two "match" rules with "O" and "U"),
    // gives RULE_CONFLICT to every top candidate and no winner; lower-ranked ones keep
    // SUPPRESSED_SCOPE_OVERRIDE.
    if (directions.count("") || directions.size() > 1) {
      for (CrossRuleCandidate& c : top) d.outcomes.push_back({std::move(c), "RULE_CONFLICT"});
      d.conflict = true;
    } else {
      // One shared direction: the first top candidate in input order wins and the rest are
      // duplicates.
      for (std::size_t i = 1; i < top.size(); ++i) d.outcomes.push_back({std::move(top[i]), "SUPPRESSED_DUPLICATE"});
      d.winner = std::move(top.front());
    }
    decisions.push_back(std::move(d));
  }
  return decisions;
}

}  // namespace qiv_rule_runner_v3_5_auto
