#pragma once
// The quote (FT_order_view) reply: its record, the bettable test and the stake
// limits that an order may use.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "util/json_file.hpp"

namespace qiv_single_bet_test_v1_5 {

// A map of 16 texts, every key always present (see kQuoteKeys).
using QuoteRecord = qiv::Json;

struct QuoteField {
  const char* key;
  const char* tag;
};
// Record keys in record order, with the reply tag each is read from.
extern const std::array<QuoteField, 16> kQuoteFields;

// Reads the FT_order_view reply. Each value is the trimmed text of the root's first
// direct child of the field's tag (empty when missing); an empty `important` is "N".
// Throws ReplyFormatError when the reply is not well-formed XML.
QuoteRecord parse_order_view(std::string_view reply);

// A quote can be bet on only when it carries odds (`ioratio`) and the server's option
// code (`fast_check`); otherwise the market is suspended or closed for now.
bool is_bettable(const QuoteRecord& quote);

// The stake range a quote allows, both ends included.
struct StakeLimits {
  double min = 0;
  double max = 0;
};

// The quote's limits: `gold_gmax` must read as a number above 0; an empty or absent
// `gold_gmin` counts as 0, any other must read as a number from 0 up to the maximum.
// A quote whose limits are missing or unreadable gives nullopt: it allows no stake at
// all, never an unlimited range.
std::optional<StakeLimits> quote_stake_limits(const QuoteRecord& quote);

}  // namespace qiv_single_bet_test_v1_5
