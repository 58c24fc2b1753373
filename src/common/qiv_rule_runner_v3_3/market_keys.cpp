/*
 * Fills a record's handicap and total market fields from one list row, reading the columns a
 * MarketTags set names so live and pre-match rows share one path. rec.strong must be set first,
 * because both signed handicaps come from it.
 */
#include "qiv_rule_runner_v3_3/market_keys.hpp"

#include <cmath>

#include "qiv_rule_runner_v3_3/fields.hpp"

namespace qiv_rule_runner_v3_3 {

void add_market_keys(GameRecord& rec, const GameRow& row, const MarketTags& tags) {
  rec.handicap_line = row.text(tags.handicap_line);
  // Any sign on the line is ignored: the giving side comes from STRONG.
  std::optional<double> magnitude = parse_line_value(rec.handicap_line);
  if (magnitude) magnitude = std::fabs(*magnitude);
  rec.handicap_magnitude = magnitude;
  rec.home_handicap = signed_handicap("H", rec.strong, magnitude);
  rec.away_handicap = signed_handicap("C", rec.strong, magnitude);
  rec.home_odds = optional_float(row.text(tags.home_odds));
  rec.away_odds = optional_float(row.text(tags.away_odds));

  rec.total_line = row.text(tags.over_line);
  // An empty over-line column falls back to the under-line column for the total's line.
  if (rec.total_line.empty()) rec.total_line = row.text(tags.under_line);
  rec.total_value = parse_line_value(rec.total_line);
  rec.over_odds = optional_float(row.text(tags.over_odds));
  rec.under_odds = optional_float(row.text(tags.under_odds));
}

}  // namespace qiv_rule_runner_v3_3
