/*
 * Three independent checks run just before a bet. They test whether the quote's line still matches
 * the game's current line, whether the quote's odds still satisfy the rule's odds conditions for
 * the chosen side, and whether the stake fits the quote's server limits. Each check reads only its
 * arguments and returns a verdict.
 */
#include "qiv_rule_runner_v3_5_auto/presubmit_guards.hpp"

#include <cmath>
#include <string>

#include "qiv_rule_runner_v3_3/compare.hpp"
#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_5_auto/amounts.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

using qiv::Json;
namespace b = qiv_rule_runner_v3_3;

constexpr double kLineTolerance = 1e-9;

bool is_side(std::string_view s) { return s == "H" || s == "C"; }

}  // namespace

bool quote_line_guard(const b::GameRecord& game, const Json& quote, std::string_view market) {
  const std::optional<double> qspread = b::parse_line_value(qiv::json::member_text(quote, "spread"));
  if (market == "total") {
    // For totals the signed spread is compared as it is; a missing spread or a missing game total
    // fails.
    return qspread && game.total_value && std::fabs(*qspread - *game.total_value) < kLineTolerance;
  }
  const std::optional<double> cur = game.handicap_magnitude;
  // Handicaps are compared by size, so a quote spread of -0.5 matches a game magnitude of 0.5; the
  // sign is left to the giving-side test.
  if (!qspread || !cur || std::fabs(std::fabs(*qspread) - *cur) >= kLineTolerance) return false;
  const std::string qstrong = qiv::text::strip(qiv::json::text_of(qiv::json::member(quote, "strong")));
  // The side test applies only when the line is above zero and both sides are "H" or "C". A level
  // line, or a quote without a strong side, passes on size alone.
  return !(*cur > kLineTolerance && is_side(qstrong) && is_side(game.strong) && qstrong != game.strong);
}

bool final_odds_guard(const Json& rule, std::string_view side, const Json& quote) {
  std::string own;
  if (qiv::json::member_text(rule, "market") == "total") {
    own = qiv::json::member_text(rule, "bet_target") == "O" ? "over_odds" : "under_odds";
  } else {
    own = side == "H" ? "home_odds" : "away_odds";
  }
  const std::optional<double> odds = b::optional_float(qiv::json::member_text(quote, "ioratio"));
  // An unreadable ioratio becomes null and is still handed to each condition; only an explicit
  // true from compare passes.
  const Json actual = odds ? Json(*odds) : Json();
  const Json& conditions = qiv::json::member(rule, "conditions");
  if (!conditions.is_array()) return true;
  for (const Json& c : conditions) {
    const Json& field = qiv::json::member(c, "field");
    if (!field.is_string()) continue;
    const std::string& f = field.get_ref<const std::string&>();
    if (f != "target_odds" && f != own) continue;
    if (b::compare(actual, c) != std::optional<bool>(true)) return false;
  }
  return true;
}

AmountCheck amount_guard(const Json& stake, const Json& quote) {
  const auto [lo, hi] = server_amount_limits(quote);
  AmountCheck out{false, lo, hi};
  // Without both limits the check fails, but it still reports whichever limit was found.
  if (!lo || !hi) return out;
  const std::optional<double> amount = _amount_number(stake);
  out.ok = amount && *amount > 0 && *lo <= *amount && *amount <= *hi;
  return out;
}

}  // namespace qiv_rule_runner_v3_5_auto
