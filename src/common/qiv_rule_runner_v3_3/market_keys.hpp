#pragma once
// The market keys that live and pre-match records build the same way from their own
// tags.
#include "qiv_rule_runner_v3_3/game_row.hpp"
#include "qiv_rule_runner_v3_3/game_record.hpp"

namespace qiv_rule_runner_v3_3 {

struct MarketTags {
  RowTag handicap_line;
  RowTag home_odds;
  RowTag away_odds;
  RowTag over_line;
  RowTag under_line;
  RowTag over_odds;   // the total market's "C" column
  RowTag under_odds;  // the total market's "H" column
};

inline constexpr MarketTags kLiveMarketTags{RowTag::RATIO_RE,   RowTag::IOR_REH,  RowTag::IOR_REC, RowTag::RATIO_ROUO,
                                            RowTag::RATIO_ROUU, RowTag::IOR_ROUC, RowTag::IOR_ROUH};
inline constexpr MarketTags kPrematchMarketTags{RowTag::RATIO_R,   RowTag::IOR_RH,  RowTag::IOR_RC, RowTag::RATIO_OUO,
                                                RowTag::RATIO_OUU, RowTag::IOR_OUC, RowTag::IOR_OUH};

// Sets handicap_line .. under_odds of `rec`, whose `strong` is already set.
void add_market_keys(GameRecord& rec, const GameRow& row, const MarketTags& tags);

}  // namespace qiv_rule_runner_v3_3
