#pragma once
// The market keys that live and pre-match records build the same way from their own
// tags.
#include <pugixml.hpp>

#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

struct MarketTags {
  const char* handicap_line;
  const char* home_odds;
  const char* away_odds;
  const char* over_line;
  const char* under_line;
  const char* over_odds;   // the total market's "C" column
  const char* under_odds;  // the total market's "H" column
};

inline constexpr MarketTags kLiveMarketTags{"RATIO_RE", "IOR_REH", "IOR_REC", "RATIO_ROUO",
                                            "RATIO_ROUU", "IOR_ROUC", "IOR_ROUH"};
inline constexpr MarketTags kPrematchMarketTags{"RATIO_R", "IOR_RH", "IOR_RC", "RATIO_OUO",
                                                "RATIO_OUU", "IOR_OUC", "IOR_OUH"};

// Appends handicap_line .. under_odds to `rec`, whose `strong` is already set.
void add_market_keys(qiv::Json& rec, const pugi::xml_node& g, const MarketTags& tags);

// A number or JSON null for a missing value.
template <typename T>
qiv::Json or_null(const T& value) {
  return value ? qiv::Json(*value) : qiv::Json(nullptr);
}

}  // namespace qiv_rule_runner_v3_3
