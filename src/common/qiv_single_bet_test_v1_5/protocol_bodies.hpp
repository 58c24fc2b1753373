#pragma once
// The request bodies of the site's data endpoint. Each is built from the learned site
// session of the moment (nothing cached), the caller's values and, where the body has
// one, a single time stamp of qiv::default_clock(); empty session values are sent
// empty.
#include <stdexcept>
#include <string>
#include <string_view>

#include "qiv_single_bet_test_v1_5/quote_reader.hpp"
#include "util/json_file.hpp"

namespace qiv_single_bet_test_v1_5 {

// The values of get_game_list that tell the live list from the pre-match list.
struct GameListVariant {
  std::string date;
  std::string showtype;
  std::string rtype;
  std::string filter;
};

// get_game_list with the given variant (17 pairs; `ts` by the ts rule, `chgSortTS`
// the time stamp).
std::string game_list_body(const GameListVariant& variant);

// The live list: date empty, showtype "live", rtype "rb", filter empty.
std::string live_list_body();

// get_dangerous for one ticket (its text form).
std::string dangerous_body(const qiv::Json& ticket_id);

// FT_order_view of the live handicap ("RE") for a game and a side ("H" or "C").
std::string order_view_body(const qiv::Json& gid, std::string_view side);
// The same body for any market type (`wtype`: "RE", "R", "ROU", "OU").
std::string order_view_body(const qiv::Json& gid, std::string_view side, std::string_view wtype);

// get_today_wagers (no `ver`; the time stamp only when no session time is known).
std::string today_wagers_body();

// An order the bet builder will not send: a stake that is not a number above 0, a
// quote without usable stake limits (see quote_stake_limits), or a quote without the
// values a bet must send back. Nothing is sent for such an order.
class BetRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BetBody {
  std::string body;
  long long time_stamp = 0;  // the value sent as `timestamp`
};

// FT_bet of the live handicap for a game, a side, a stake (a number) and the quote it
// is placed on. Throws BetRefused (see above).
BetBody bet_body(const qiv::Json& gid, std::string_view side, const qiv::Json& stake, const QuoteRecord& quote);
// The same body for any market type, `isRB` "Y" for a live (running-ball) order and
// "N" for a pre-match one. The quote's `important` and `ptype` are sent as they are.
BetBody bet_body(const qiv::Json& gid, std::string_view side, const qiv::Json& stake, const QuoteRecord& quote,
                 std::string_view wtype, bool is_rb);

}  // namespace qiv_single_bet_test_v1_5
