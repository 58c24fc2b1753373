#include "qiv_rule_runner_v3_3/market_keys.hpp"

#include <cmath>

#include "qiv_rule_runner_v3_3/fields.hpp"

namespace qiv_rule_runner_v3_3 {

void add_market_keys(qiv::Json& rec, const pugi::xml_node& g, const MarketTags& tags) {
  const std::string strong = rec["strong"].get<std::string>();
  const std::string handicap_line = txt(g, tags.handicap_line);
  // Any sign on the line is ignored: the giving side comes from STRONG.
  std::optional<double> magnitude = parse_line_value(handicap_line);
  if (magnitude) magnitude = std::fabs(*magnitude);
  rec["handicap_line"] = handicap_line;
  rec["handicap_magnitude"] = or_null(magnitude);
  rec["home_handicap"] = or_null(signed_handicap("H", strong, magnitude));
  rec["away_handicap"] = or_null(signed_handicap("C", strong, magnitude));
  rec["home_odds"] = or_null(optional_float(txt(g, tags.home_odds)));
  rec["away_odds"] = or_null(optional_float(txt(g, tags.away_odds)));

  std::string total_line = txt(g, tags.over_line);
  if (total_line.empty()) total_line = txt(g, tags.under_line);
  rec["total_line"] = total_line;
  rec["total_value"] = or_null(parse_line_value(total_line));
  rec["over_odds"] = or_null(optional_float(txt(g, tags.over_odds)));
  rec["under_odds"] = or_null(optional_float(txt(g, tags.under_odds)));
}

}  // namespace qiv_rule_runner_v3_3
