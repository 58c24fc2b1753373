/*
 * Tests a rule's scope against a game and turns its bet target into a side. Names match through
 * norm keys, using an item's qiv_names as aliases, or its input alone when that list is unset.
 * scope_matches_direct applies league_any, league and team in turn, each only when set.
 * resolve_side reads the score, handicap, team scope or stored snapshot, depending on the target.
 */
#include "qiv_rule_runner_v3_3/scope.hpp"
#include "util/json_value.hpp"

#include "qiv_rule_runner_v3_3/fields.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

using qiv::Json;
using qiv::json::is_set;
using qiv::json::member;

// A rule value as text: texts unchanged, none as the empty text, others in text form.
std::string text_of(const Json& value) {
  if (value.is_null()) return {};
  return value.is_string() ? value.get<std::string>() : qiv::text_form(value);
}

// The item's accepted names: its `qiv_names` when set, else its `input` alone.
Json alias_list(const Json& item) {
  const Json& names = member(item, "qiv_names");
  if (is_set(names)) return names;
  return Json::array({member(item, "input")});
}

bool league_item_accepts(const Json& item, const GameRecord& game) {
  const std::string lid = qiv::text::strip(text_of(member(item, "lid")));
  // A matching lid accepts at once. A differing lid still falls back to the name aliases, unlike
  // the single-league check, where a set lid decides alone.
  if (!lid.empty() && lid == game.lid) return true;
  return name_matches(game.league, alias_list(item));
}

struct TeamSides {
  bool home = false;
  bool away = false;
};

TeamSides team_sides(const Json& team, const GameRecord& game) {
  const Json aliases = alias_list(team);
  return {name_matches(game.home, aliases), name_matches(game.away, aliases)};
}

std::string score_side(const GameRecord& game, bool leading) {
  // A missing score or a tie gives no side. At 2-1, leading gives "H" and trailing gives "C".
  if (!game.score_h || !game.score_c || *game.score_h == *game.score_c) return {};
  const bool home_ahead = *game.score_h > *game.score_c;
  return home_ahead == leading ? "H" : "C";
}

}  // namespace

bool name_matches(std::string_view actual, const Json& aliases) {
  if (!aliases.is_array()) return false;
  const std::string key = norm(actual);
  for (const Json& alias : aliases) {
    if (alias.is_null()) continue;
    const std::string text = text_of(alias);
    if (qiv::text::is_blank(text)) continue;
    if (norm(text) == key) return true;
  }
  return false;
}

bool scope_matches_direct(const GameRecord& game, const Json& rule) {
  const Json& scope = member(rule, "scope");
  const Json& league = member(scope, "league");
  const Json& team = member(scope, "team");
  const Json& league_any = member(scope, "league_any");

  // A league_any that is set but is not a list accepts no game, so the scope fails.
  if (is_set(league_any)) {
    bool accepted = false;
    if (league_any.is_array())
      for (const Json& item : league_any)
        if (league_item_accepts(item, game)) {
          accepted = true;
          break;
        }
    if (!accepted) return false;
  }

  if (is_set(member(league, "input"))) {
    const std::string lid = qiv::text::strip(text_of(member(league, "lid")));
    // With a lid, only the lid decides and names are ignored. Without one, the league's aliases
    // must match the game's league name.
    if (!lid.empty() ? game.lid != lid : !name_matches(game.league, alias_list(league))) return false;
  }

  if (is_set(member(team, "input"))) {
    const TeamSides sides = team_sides(team, game);
    const Json& role_j = member(team, "role");
    // A missing role means either. Role text other than home, away or either adds no team
    // requirement.
    const std::string role = role_j.is_null() ? "either" : text_of(role_j);
    if (role == "home" && !sides.home) return false;
    if (role == "away" && !sides.away) return false;
    if (role == "either" && !sides.home && !sides.away) return false;
  }

  // Even when every stated requirement holds, a scope with none of all, session_day, league input
  // or team input set matches nothing, so league_any alone is not enough.
  return is_set(member(scope, "all")) || is_set(member(scope, "session_day")) || is_set(member(league, "input")) ||
         is_set(member(team, "input"));
}

std::string selected_team_side(const GameRecord& game, const Json& rule) {
  const Json& team = member(member(rule, "scope"), "team");
  if (!is_set(member(team, "input"))) return {};
  const TeamSides sides = team_sides(team, game);
  if (sides.home == sides.away) return {};
  return sides.home ? "H" : "C";
}

std::string resolve_side(const GameRecord& game, const Json& rule, const Json* snapshot) {
  const Json& target_j = member(rule, "bet_target");
  const std::string target = target_j.is_string() ? target_j.get<std::string>() : std::string();
  if (target == "H" || target == "C") return target;
  if (target == "selected_team") return selected_team_side(game, rule);
  if (target == "leading_team") return score_side(game, true);
  if (target == "trailing_team" || target == "losing_team") return score_side(game, false);
  if (target == "handicap_giver" || target == "handicap_receiver") {
    // A missing or zero handicap has no giver. With strong "H", the giver is "H" and the receiver
    // is "C".
    if (!game.handicap_magnitude || *game.handicap_magnitude == 0.0) return {};
    if (game.strong != "H" && game.strong != "C") return {};
    if (target == "handicap_giver") return game.strong;
    return game.strong == "H" ? "C" : "H";
  }
  if (target == "pregame_giver") {
    if (snapshot == nullptr || !is_set(*snapshot)) return {};
    // The stored giver_side is returned as read, without checking that it is "H" or "C".
    return text_of(member(*snapshot, "giver_side"));
  }
  return {};
}

}  // namespace qiv_rule_runner_v3_3
