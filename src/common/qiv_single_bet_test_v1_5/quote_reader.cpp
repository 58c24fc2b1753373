/*
 * Reads the FT_order_view XML reply into a fixed-key record by walking kQuoteFields, then answers
 * two questions about that record: whether it can be bet on, and which stake range it allows. The
 * reply is repaired to valid UTF-8 before parsing, and malformed XML throws ReplyFormatError. Both
 * checks read only the record's text values.
 */
#include "qiv_single_bet_test_v1_5/quote_reader.hpp"

#include "qiv_single_bet_test_v1_5/reply_error.hpp"
#include "qiv_single_bet_test_v1_5/reply_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"
#include "util/xml_reader.hpp"

namespace qiv_single_bet_test_v1_5 {

// The record key differs from the reply tag only for league, home and away.
const std::array<QuoteField, 16> kQuoteFields = {{
    {"code", "code"},
    {"gold_gmin", "gold_gmin"},
    {"gold_gmax", "gold_gmax"},
    {"maxcredit", "maxcredit"},
    {"con", "con"},
    {"ratio", "ratio"},
    {"ioratio", "ioratio"},
    {"spread", "spread"},
    {"strong", "strong"},
    {"league", "league_name"},
    {"home", "team_name_h"},
    {"away", "team_name_c"},
    {"score", "score"},
    {"fast_check", "fast_check"},
    {"important", "important"},
    {"ptype", "ptype"},
}};

QuoteRecord parse_order_view(std::string_view reply) {
  std::string why;
  // Repairing first means every text stored in the record is valid UTF-8 and can be written to
  // JSON.
  auto doc = qiv::xml::parse_document(qiv::text::repaired_utf8(reply), why);
  if (!doc) throw ReplyFormatError("FT_order_view 返回不是有效的XML：" + why);
  pugi::xml_node root = qiv::xml::root_element(*doc);
  QuoteRecord quote = QuoteRecord::object();
  // Every one of the 16 keys is assigned, so each record has the same set of keys whatever the
  // reply holds.
  for (const QuoteField& f : kQuoteFields) quote[f.key] = qiv::xml::child_text(root, f.tag);
  if (quote["important"].get_ref<const std::string&>().empty()) quote["important"] = "N";
  return quote;
}

bool is_bettable(const QuoteRecord& quote) {
  return !qiv::json::member_text(quote, "ioratio").empty() && !qiv::json::member_text(quote, "fast_check").empty();
}

std::optional<StakeLimits> quote_stake_limits(const QuoteRecord& quote) {
  // Examples: gold_gmax "500" with an empty gold_gmin gives {0, 500}; gold_gmin "600" gives
  // nullopt because it is above the maximum; gold_gmax "0" or "abc" gives nullopt.
  std::optional<double> max = qiv::read_decimal(qiv::json::member_text(quote, "gold_gmax"));
  if (!max || *max <= 0) return std::nullopt;
  std::string min_text = qiv::json::member_text(quote, "gold_gmin");
  double min = 0;
  if (!qiv::text::is_blank(min_text)) {
    std::optional<double> m = qiv::read_decimal(min_text);
    if (!m || *m < 0 || *m > *max) return std::nullopt;
    min = *m;
  }
  return StakeLimits{min, *max};
}

}  // namespace qiv_single_bet_test_v1_5
