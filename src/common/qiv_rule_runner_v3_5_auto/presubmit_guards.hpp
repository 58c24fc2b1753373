#pragma once
// The last tests between a fresh quote and the bet: the quote still describes the main
// line just read (and, for a handicap, its giving side), its odds still satisfy the
// rule's odds conditions for the side bet on, and the stake lies within the quote's
// limits. Pure: they only answer; the order execution decides and logs.
#include <optional>
#include <string_view>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// "total": the quote's spread equals the game's total line (within 1e-9). Otherwise
// (handicap): the spread's size equals the game's handicap size, and on a line that
// is not level a giving side that both name ("H"/"C") is the same.
bool quote_line_guard(const qiv_rule_runner_v3_3::GameRecord& game, const qiv::Json& quote, std::string_view market);

// Every condition of the rule on "target_odds" and on the odds of the side bet on
// ("over_odds"/"under_odds" by bet target for a total rule, "home_odds"/"away_odds"
// by side otherwise) holds for the quote's `ioratio`; a condition that cannot be
// decided fails. True for a rule without such conditions.
bool final_odds_guard(const qiv::Json& rule, std::string_view side, const qiv::Json& quote);

struct AmountCheck {
  bool ok = false;
  std::optional<double> lo, hi;  // server_amount_limits of the quote
};
// Whether the stake is a number above 0 within the quote's limits, both ends included
// (a minimum of 0 never lets a stake of 0 through).
AmountCheck amount_guard(const qiv::Json& stake, const qiv::Json& quote);

}  // namespace qiv_rule_runner_v3_5_auto
