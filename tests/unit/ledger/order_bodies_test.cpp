// The engine's quote and bet bodies for every market, byte for byte, with a fixed
// clock and session; the slots they are reached through.
#include "ledger_fixture.hpp"
#include "qiv_rule_runner_v3_5_auto/order_requests.hpp"
#include "util/hook_slot.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace core = qiv_single_bet_test_v1_5;

// Quote as bet_body reads it: fast_check becomes the rtype, and ioratio, con and ratio are copied
// into the body unchanged, while the gold_gmax limit must be present (see
// BadStakesAndLimitlessQuotesAreRefused).
const Json kQuote = {{"code", "501"},  {"gold_gmin", "50"}, {"gold_gmax", "5000"}, {"maxcredit", "1"},
                     {"con", "2.5"},   {"ratio", "2.5"},    {"ioratio", "0.91"},  {"spread", "2.5"},
                     {"strong", "H"},  {"league", "英超"},   {"home", "主"},        {"away", "客"},
                     {"score", "1 - 0"}, {"fast_check", "ROUC"}, {"important", ""}, {"ptype", ""}};

using OrderBodies = LedgerTest;

// order_view_body puts the same session prefix ahead of every market, so only wtype changes
// between the four bodies, and gid and chose_team pass through as given.
TEST_F(OrderBodies, OrderViewForEveryMarket) {
  for (const char* wtype : {"RE", "R", "ROU", "OU"}) {
    EXPECT_EQ(e::order_view_body("4100002", "C", wtype),
              std::string("p=FT_order_view&uid=u7f3a9c&ver=2025-11-08-m1&langx=zh-cn&odd_f_type=H&gid=4100002"
                          "&gtype=FT&wtype=") +
                  wtype + "&chose_team=C");
  }
}

TEST_F(OrderBodies, BetForEveryMarket) {
  // Stake 12.5 is printed as "12.5", the fixture's fixed clock sets both time_stamp and the
  // timestamp field, and is_rb false gives isRB=N.
  const e::BetBody b = e::bet_body("123", "C", 12.5, kQuote, "ROU", false);
  EXPECT_EQ(b.time_stamp, kNowMillis);
  EXPECT_EQ(b.body,
            "p=FT_bet&uid=u7f3a9c&ver=2025-11-08-m1&langx=zh-cn&odd_f_type=H&golds=12.5&gid=123&gtype=FT&wtype=ROU"
            "&rtype=ROUC&chose_team=C&ioratio=0.91&con=2.5&ratio=2.5&autoOdd=Y&timestamp=1718000000123"
            "&timestamp2=&isRB=N&imp=N&ptype=&isYesterday=N&f=1R");
  // For each market, the body names its wtype, isRB follows is_rb, and a whole stake of 50 is
  // printed without decimals.
  struct Case {
    const char* wtype;
    bool is_rb;
    const char* part;
  } cases[] = {{"RE", true, "&wtype=RE&"}, {"R", false, "&wtype=R&"}, {"ROU", true, "&wtype=ROU&"},
               {"OU", false, "&wtype=OU&"}};
  for (const Case& c : cases) {
    const std::string body = e::bet_body("123", "H", 50, kQuote, c.wtype, c.is_rb).body;
    EXPECT_NE(body.find(c.part), std::string::npos) << body;
    EXPECT_NE(body.find(c.is_rb ? "&isRB=Y&" : "&isRB=N&"), std::string::npos) << body;
    EXPECT_NE(body.find("&golds=50&"), std::string::npos) << body;
  }
  // A quote lacking the important and ptype keys still builds a body, with imp=N and nothing after
  // ptype=.
  Json without_imp = kQuote;
  without_imp.erase("important");
  without_imp.erase("ptype");
  EXPECT_NE(e::bet_body("1", "H", 50, without_imp, "OU", false).body.find("&imp=N&ptype=&"), std::string::npos);
  // ptype is form-encoded, so the space in "P 1" becomes '+'.
  Json important = kQuote;
  important["important"] = "Y";
  important["ptype"] = "P 1";
  EXPECT_NE(e::bet_body("1", "H", 50, important, "OU", false).body.find("&imp=Y&ptype=P+1&"), std::string::npos);
}

// Only a positive JSON number counts as a stake: text, even "50", zero, negatives and booleans are
// refused, as is a quote whose gold_gmax was cleared.
TEST_F(OrderBodies, BadStakesAndLimitlessQuotesAreRefused) {
  Json limitless = kQuote;
  limitless["gold_gmax"] = "";
  struct Case {
    Json stake;
    Json quote;
  } cases[] = {{"abc", kQuote}, {0, kQuote}, {-5, kQuote}, {true, kQuote}, {"50", kQuote}, {50, limitless}};
  for (const Case& c : cases) {
    EXPECT_THROW(e::bet_body("1", "H", c.stake, c.quote, "RE", true), core::BetRefused) << c.stake.dump();
  }
}

// ScopedHook swaps the slot returned by order_view_body() for this scope, and the three-argument
// call dispatches through it, so the lambda's "x" + wtype comes back.
TEST_F(OrderBodies, CallsGoThroughTheSlots) {
  ScopedHook<e::OrderViewBodyFn> hook(e::order_view_body(),
                                      [](const Json&, std::string_view, std::string_view w) { return "x" + std::string(w); });
  EXPECT_EQ(e::order_view_body("1", "H", "OU"), "xOU");
}

}  // namespace
}  // namespace qiv::test
