/*
 * Computes the value a condition's field has for one game under one rule. condition_value
 * dispatches on the field name, reading the GameRecord directly or deriving differences, totals
 * and card counts. The side lambdas defer resolve_side and selected_team_side until a field needs
 * them. Every missing input becomes monostate rather than 0. stored_whole_number and
 * stored_real_number convert stored facts before the rules run.
 */
#include "qiv_rule_runner_v3_3/condition_values.hpp"
#include "util/json_value.hpp"

#include <cmath>
#include <string>

#include "qiv_rule_runner_v3_3/compare.hpp"
#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_3/scope.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

using qiv::Json;
using qiv::json::member;

using Whole = std::optional<long long>;
using Real = std::optional<double>;

// An empty optional becomes monostate, the "none" alternative.
ConditionValue of(Whole v) { return v ? ConditionValue(*v) : ConditionValue(); }
ConditionValue of(Real v) { return v ? ConditionValue(*v) : ConditionValue(); }

// The difference is seen from the side's own view: at 2-1, "H" gives +1 and "C" gives -1. Any
// other side, such as an unresolved empty one, gives none.
Whole difference_for(std::string_view side, const GameRecord& g) {
  if (!g.score_h || !g.score_c) return std::nullopt;
  if (side == "H") return *g.score_h - *g.score_c;
  if (side == "C") return *g.score_c - *g.score_h;
  return std::nullopt;
}

ConditionValue second_half_goals(const GameRecord& g) {
  // Only counts when the clock reads as the second half. Trace: 3-1 now and 1-0 at half-time gives
  // 2+1=3. A score below its half-time value on either side gives none.
  if (parse_match_half(g.clock) != 2) return {};
  if (!g.score_h || !g.score_c || !g.halftime_score_h || !g.halftime_score_c) return {};
  const long long home = *g.score_h - *g.halftime_score_h;
  const long long away = *g.score_c - *g.halftime_score_c;
  if (home < 0 || away < 0) return {};
  return home + away;
}

ConditionValue red_cards_of_team(const GameRecord& g, bool leading) {
  // A draw has no leader and gives none. At 2-1 with leading=true, the home red cards are
  // returned.
  if (!g.score_h || !g.score_c || *g.score_h == *g.score_c) return {};
  const bool home_leads = *g.score_h > *g.score_c;
  return of(home_leads == leading ? g.home_red_cards : g.away_red_cards);
}

template <class BetSide>
ConditionValue target_odds(const GameRecord& g, const Json& rule, BetSide bet_side) {
  // The total market picks the odds by bet_target "O" or "U", so the side is resolved only for the
  // other markets.
  if (member(rule, "market") == "total") {
    const Json& target = member(rule, "bet_target");
    if (target == "O") return of(g.over_odds);
    if (target == "U") return of(g.under_odds);
    return {};
  }
  const std::string side = bet_side();
  if (side == "H") return of(g.home_odds);
  if (side == "C") return of(g.away_odds);
  return {};
}

}  // namespace

Json to_json(const ConditionValue& value) {
  if (auto* w = std::get_if<long long>(&value)) return *w;
  if (auto* r = std::get_if<double>(&value)) return *r;
  if (auto* p = std::get_if<ScorePair>(&value)) return Json::array({p->home, p->away});
  return nullptr;
}

ConditionValue condition_value(const GameRecord& g, const Json& rule, std::string_view field, const Json* snapshot) {
  // The two sides need the name keys of both clubs: worked out only for the fields
  // that read them (both functions are pure, so the answer is the same).
  auto bet_side = [&] { return resolve_side(g, rule, snapshot); };
  auto selected_side = [&] { return selected_team_side(g, rule); };
  const bool scores = g.score_h && g.score_c;

  if (field == "minute") return of(g.minute);
  if (field == "match_half") {
    // A recorded half is preferred; the clock text is parsed only when none is recorded.
    if (g.match_half) return *g.match_half;
    auto half = parse_match_half(g.clock);
    return half ? ConditionValue(static_cast<long long>(*half)) : ConditionValue();
  }
  if (field == "minutes_to_kickoff") return of(g.minutes_to_kickoff);
  if (field == "home_score") return of(g.score_h);
  if (field == "away_score") return of(g.score_c);
  if (field == "score_pair") return scores ? ConditionValue(ScorePair{*g.score_h, *g.score_c}) : ConditionValue();
  if (field == "total_goals") return scores ? ConditionValue(*g.score_h + *g.score_c) : ConditionValue();
  if (field == "second_half_goals") return second_half_goals(g);
  if (field == "selected_team_goal_diff") return of(difference_for(selected_side(), g));
  if (field == "target_goal_diff") return of(difference_for(bet_side(), g));
  if (field == "handicap_magnitude") return of(g.handicap_magnitude);
  if (field == "selected_team_is_giver") {
    const std::string side = selected_side();
    // A zero or missing handicap has no giver, so none is returned. Otherwise the result is the
    // double 1.0 or 0.0, depending on whether the selected side equals g.strong.
    if (side.empty() || !g.handicap_magnitude || *g.handicap_magnitude == 0.0) return {};
    return side == g.strong ? 1.0 : 0.0;
  }
  if (field == "target_handicap") {
    const std::string side = bet_side();
    if (side == "H") return of(g.home_handicap);
    if (side == "C") return of(g.away_handicap);
    return {};
  }
  if (field == "total_value" || field == "current_total") return of(g.total_value);
  if (field == "live_initial_total") return of(g.live_initial_total);
  if (field == "live_total_drop") {
    if (!g.live_initial_total || !g.total_value) return {};
    // The result is positive when the line has fallen: opening at 3.0 and now at 2.5 gives 0.5.
    return *g.live_initial_total - *g.total_value;
  }
  if (field == "total_line_minus_goals") {
    if (!g.total_value || !scores) return {};
    return *g.total_value - static_cast<double>(*g.score_h + *g.score_c);
  }
  if (field == "home_odds") return of(g.home_odds);
  if (field == "away_odds") return of(g.away_odds);
  if (field == "over_odds") return of(g.over_odds);
  if (field == "under_odds") return of(g.under_odds);
  if (field == "target_odds") return target_odds(g, rule, bet_side);
  if (field == "home_red_cards") return of(g.home_red_cards);
  if (field == "away_red_cards") return of(g.away_red_cards);
  if (field == "total_red_cards" || field == "red_card_diff_abs") {
    if (!g.home_red_cards || !g.away_red_cards) return {};
    if (field == "total_red_cards") return *g.home_red_cards + *g.away_red_cards;
    // This gives the absolute difference: 0 red cards against 2 gives 2.
    return std::llabs(*g.home_red_cards - *g.away_red_cards);
  }
  if (field == "leading_team_red_cards") return red_cards_of_team(g, true);
  if (field == "trailing_team_red_cards") return red_cards_of_team(g, false);
  // Any field name outside the known set gives none.
  return {};
}

std::optional<long long> stored_whole_number(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return value.get<long long>();
    case Json::value_t::number_float: {
      const double v = value.get<double>();
      // 9.2e18 lies just below the long long maximum, so the cast cannot overflow. trunc cuts
      // toward zero, so -1.7 becomes -1.
      if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return std::nullopt;
      return static_cast<long long>(std::trunc(v));
    }
    case Json::value_t::string:
      return optional_int(value.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

// Uses the same conversion as compare, so a decimal text counts.
std::optional<double> stored_real_number(const Json& value) { return compare_number(value); }

}  // namespace qiv_rule_runner_v3_3
