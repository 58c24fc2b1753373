/*
 * Tests a saved rule against one game in two layers. First the scope view decides and logs its
 * verdict. Next, two shape checks turn an unusable exact score or selected team into UNKNOWN. Only
 * after both pass does the saved base rule match run. The scope test chains the match scope, the
 * saved base scope test, the league_any list and, for a session-day rule, a kick-off inside the
 * current eastern monitoring day.
 */
#include "qiv_rule_runner_v3_5_auto/rule_matching.hpp"
#include "util/json_value.hpp"

#include "qiv_rule_runner_v3_3/scope.hpp"
#include "qiv_rule_runner_v3_5_auto/eastern_time.hpp"
#include "qiv_rule_runner_v3_5_auto/match_scope.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_validation.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

using qiv::Json;
using qiv::json::is_set;
using qiv::json::member;

}  // namespace

RuleVerdict rule_match_v35(const GameRecord& game, const Json& rule, const Json* snapshot, Json* condition_trace) {
  // Builds the scope view afresh for this single call; a caller testing one rule against many
  // games builds the view once and uses the overload below.
  return rule_match_v35(game, rule, RuleScopeView(rule), snapshot, condition_trace);
}

RuleVerdict rule_match_v35(const GameRecord& game, const Json& rule, const RuleScopeView& scope_view,
                           const Json* snapshot, Json* condition_trace) {
  RuleVerdict scope = scope_view.verdict(game);
  scope_view.log(game, scope.verdict, scope.reason);
  if (scope.verdict != MATCH_SCOPE_MATCH) return scope;
  // Only the first code of each check goes into the reason, for example
  // EXACT_SCORE_INVALID:mixed_exact_score_formats.
  if (const auto codes = _exact_score_errors(rule); !codes.empty())
    return {std::string(MATCH_SCOPE_UNKNOWN), "EXACT_SCORE_INVALID:" + codes.front()};
  if (const auto codes = _selected_team_context_errors(rule); !codes.empty())
    return {std::string(MATCH_SCOPE_UNKNOWN), "TARGET_TEAM_INVALID:" + codes.front()};
  return _base_rule_match()(game, rule, snapshot, condition_trace);
}

bool scope_matches_v35(const GameRecord& game, const Json& rule) {
  if (match_rule_scope(rule, game).verdict != MATCH_SCOPE_MATCH) return false;
  static const Json kNoScope = Json::object();
  const Json& scope_value = member(rule, "scope");
  const Json& scope = is_set(scope_value) ? scope_value : kNoScope;

  bool base_ok = false;
  // When the scope has a league_any list, the base test runs on a copy with scope.all set, so its
  // own "something is set" requirement is met. The league list itself is then checked by
  // _league_any_matches.
  if (is_set(member(scope, "league_any")) && scope.is_object()) {
    Json widened = rule;  // the caller's rule is never changed
    widened["scope"]["all"] = true;
    base_ok = _base_scope_matches()(game, widened);
  } else {
    base_ok = _base_scope_matches()(game, rule);
  }
  if (!base_ok || !_league_any_matches(game, scope)) return false;
  if (!is_set(member(scope, "session_day"))) return true;

  const EasternDateTime now = eastern_now();
  // Without a parsable kick-off the game cannot be placed in the day, so the rule does not match.
  const auto kickoff = parse_qiv_game_datetime_eastern(game, now);
  if (!kickoff) return false;
  const auto [start, end] = eastern_window(now);
  // The window is half-open: a kick-off exactly at end falls outside this day.
  return start <= *kickoff && *kickoff < end;
}

bool _league_any_matches(const GameRecord& game, const Json& scope) {
  const Json& items = member(scope, "league_any");
  if (!is_set(items)) return true;
  if (!items.is_array()) return false;
  for (const Json& item : items) {
    const std::string lid = text_or_empty(member(item, "lid"));
    // An empty lid on either side never matches by lid, so two empty lids are not taken as equal.
    if (!lid.empty() && !game.lid.empty() && lid == game.lid) return true;
    const Json& qiv_names = member(item, "qiv_names");
    Json names = qiv_names.is_array() ? qiv_names : Json::array();
    const Json& input = member(item, "input");
    // The input text is tried as one more name next to the qiv_names list.
    if (is_set(input)) names.push_back(input);
    if (!names.empty() && qiv_rule_runner_v3_3::name_matches(game.league, names)) return true;
  }
  return false;
}

}  // namespace qiv_rule_runner_v3_5_auto
