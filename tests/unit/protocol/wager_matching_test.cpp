/*
 * Tests the wager-matching helpers. They cover digits taken from a ticket id, matching a record to
 * a ticket, choosing the new wagers that fit an order, finding the one wager an order created, and
 * deciding whether a bet may be retried after a fresh quote. Wager records are JSON objects built
 * by `wager` and compared through `wager_id`. find_created_wager tries the ticket id first,
 * ignoring the baseline. Without a ticket hit it falls back to matching_new_wagers and returns a
 * result only when exactly one wager is new. can_safe_retry compares two quotes and returns a flag
 * together with the reason text.
 */
#include "qiv_single_bet_test_v1_5/wager_matching.hpp"

#include <gtest/gtest.h>

namespace qiv_single_bet_test_v1_5 {
namespace {

using qiv::Json;

// Passing a discarded Json as the id leaves "w_id" out entirely, which is a different case from an
// empty "" id. By default it builds an order on game "9001", market "RE", side "H", stake "50",
// all as strings.
Json wager(Json id, Json gid = "9001", Json wtype = "RE", Json type = "H", Json gold = "50") {
  Json w = Json::object();
  if (!id.is_discarded()) w["w_id"] = id;
  w["gid"] = gid;
  w["bet_wtype"] = wtype;
  w["type"] = type;
  w["gold"] = gold;
  return w;
}

// Keeps the order of the input, so the expectations check which wagers matched and also that their
// order is preserved.
std::vector<std::string> ids(const std::vector<WagerRecord>& ws) {
  std::vector<std::string> out;
  for (const auto& w : ws) out.push_back(wager_id(w));
  return out;
}

TEST(WagerMatching, NumericTicketId) {
  struct Case {
    Json id;
    const char* digits;
  } cases[] = {
      {"OU123-45", "12345"}, {"ABC", ""},        {"", ""},          {nullptr, ""},
      {123, "123"},          {12.5, "125"},      {"１２３", "１２３"}, {"x²3", "²3"},
      {"٣4", "٣4"},          {"½", ""},
  };
  // The digits follow these rules. "OU123-45" gives "12345", and the number 12.5 gives "125"
  // because the dot is dropped. Full-width, superscript and Arabic-Indic digits are kept, while
  // "½", letters and null give nothing.
  for (const Case& c : cases) EXPECT_EQ(numeric_ticket_id(c.id), c.digits) << c.id.dump();
}

// A wager matches when its w_id equals the ticket or its digits equal the ticket, so "OU12345"
// matches "12345". "123456" and "X12345Y9" do not match, because containing the ticket is not
// enough. An empty or null id never matches, not even "" against "".
TEST(WagerMatching, TicketMatchesByExactIdNeverByContainment) {
  struct Case {
    Json w_id;
    const char* ticket;
    bool match;
  } cases[] = {
      {"12345", "12345", true},   {"OU12345", "12345", true}, {"OU123-45", "12345", true},
      {12345, "12345", true},     {"123456", "12345", false}, {"X12345Y9", "12345", false},
      {"A1234", "123", false},    {"12345", "2345", false},   {"ABC", "ABC", true},
      {"ABC", "ABCD", false},     {"", "", false},            {"12345", "", false},
      {nullptr, "None", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wager_matches_ticket(Json{{"w_id", c.w_id}}, c.ticket), c.match) << c.w_id << " vs " << c.ticket;
  }
}

TEST(WagerMatching, NewWagersMatchTheOrderExactly) {
  std::vector<WagerRecord> after = {
      wager("1"),                                    // in the baseline
      wager("2"),                                    // match
      wager(Json::value_t::discarded),               // no id
      wager(""),                                     // empty id
      wager("3", "9002"),                            // other game
      wager("4", "9001", "re"),                      // market written in lower case
      wager("5", "9001", "R"),                       // pre-match market
      wager("6", "9001", "RE", "C"),                 // other side
      wager("7", "9001", "RE", "H", "50.00"),        // stake written differently
      wager("8", 9001, "RE", "H", 50),               // numbers from a JSON reply
      wager("9", "9001", "RE", "H", 50.0),           // a real stake is 50.0, not 50
      Json{{"w_id", "10"}, {"gid", "9001"}, {"bet_wtype", "RE"}, {"type", "H"}},  // no stake
  };
  std::set<std::string> baseline = {"1"};
  // With game "9001", side "H" and stake 50, id 2 matches. Id 8 matches because the numbers 9001
  // and 50 compare equal to "9001" and 50. "50.00" and 50.0 are not 50, and the markets "re" and
  // "R" are excluded.
  EXPECT_EQ(ids(matching_new_wagers(after, baseline, "9001", "H", 50)), (std::vector<std::string>{"2", "8"}));
  // With stake "50.0" only the 50.0 wager matches, not "50" or 50. So the stake is compared in a
  // written form in which 50 and "50" agree but 50.0 differs.
  EXPECT_EQ(ids(matching_new_wagers(after, baseline, 9001, "H", "50.0")), (std::vector<std::string>{"9"}));
  // Once 2 and 8 are in the baseline, no candidate is new.
  EXPECT_EQ(ids(matching_new_wagers(after, {"1", "2", "8"}, "9001", "H", 50)), std::vector<std::string>{});
  // The wager's own wtype is not consulted.
  std::vector<WagerRecord> wt = {Json{{"w_id", "1"}, {"gid", "1"}, {"wtype", "RE"}, {"type", "H"}, {"gold", "5"}}};
  // The order passes no market, yet only "RE" wagers matched above. A record with "wtype" but no
  // "bet_wtype" therefore matches nothing, even though every other field fits.
  EXPECT_TRUE(matching_new_wagers(wt, {}, "1", "H", 5).empty());
}

TEST(WagerMatching, FindCreatedWager) {
  // OU12345 and OU777 fit the order on the defaults. OU555 differs in game, market, side and
  // stake.
  std::vector<WagerRecord> after = {wager("OU555", "1111", "ROU", "C", "10"), wager("OU12345"), wager("OU777")};
  // By ticket id, ignoring the baseline and the order's values.
  auto by_ticket = find_created_wager(after, {"OU555"}, "9001", "H", 50, "555");
  ASSERT_TRUE(by_ticket);
  EXPECT_EQ(wager_id(*by_ticket), "OU555");
  // A ticket id contained in another id is not that wager: falls back to the order.
  std::vector<WagerRecord> one = {wager("123456"), wager("OU9", "9002")};
  // "123456" is already in the baseline and "OU9" is on game 9002, so the fallback finds nothing
  // either.
  EXPECT_FALSE(find_created_wager(one, {"123456"}, "9001", "H", 50, "12345"));
  // Two equally matching new wagers: cannot tell which one, so none.
  EXPECT_FALSE(find_created_wager(after, {"OU555"}, "9001", "H", 50, ""));
  EXPECT_EQ(matching_new_wagers(after, {"OU555"}, "9001", "H", 50).size(), 2u);
  // Exactly one new match without a ticket id.
  auto single = find_created_wager(after, {"OU555", "OU12345"}, "9001", "H", 50, "");
  ASSERT_TRUE(single);
  EXPECT_EQ(wager_id(*single), "OU777");
  // A ticket id that is not found falls back to the single new match.
  auto fallback = find_created_wager(after, {"OU555", "OU12345"}, "9001", "H", 50, "999");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(wager_id(*fallback), "OU777");
  // An empty list gives no wager even when a ticket id is given.
  EXPECT_FALSE(find_created_wager({}, {}, "9001", "H", 50, "1"));
}

TEST(WagerMatching, SafeRetry) {
  // Every case is built from this quote.
  Json first = {{"ioratio", "0.950"}, {"fast_check", "REH"}, {"spread", "0.5"}, {"score", "1-0"}};
  // Copies the first quote and applies the changes. A discarded value removes the key instead of
  // setting it.
  auto with = [&](Json changes) {
    Json q = first;
    for (auto& [k, v] : changes.items()) {
      if (v.is_discarded()) q.erase(k);
      else q[k] = v;
    }
    return q;
  };
  struct Case {
    const char* name;
    Json original;
    Json latest;
    bool allowed;
    std::string reason;
  } cases[] = {
      {"fresh quote failed", first, Json(), false, "无法取得最新下注单"},
      {"fresh quote empty", first, Json::object(), false, "无法取得最新下注单"},
      {"no odds", first, with({{"ioratio", ""}}), false, "盘口已经暂停/关闭"},
      {"no option code", first, with({{"fast_check", ""}}), false, "盘口已经暂停/关闭"},
      {"spread and odds changed", first, with({{"spread", "0.5/1"}, {"ioratio", "0.5"}}), false,
       "盘口已变化：0.5 -> 0.5/1"},
      {"spread absent on first", with({{"spread", Json(Json::value_t::discarded)}}), first, false,
       "盘口已变化：- -> 0.5"},
      {"option code changed", first, with({{"fast_check", "REC"}}), false, "rtype 已变化：REH -> REC"},
      {"score changed", first, with({{"score", "1-1"}}), false, "比分已变化：1-0 -> 1-1"},
      {"same odds", first, first, true, "OK"},
      {"better odds", first, with({{"ioratio", "0.98"}}), true, "OK"},
      {"worse odds", first, with({{"ioratio", "0.940"}}), false, "赔率变差：0.950 -> 0.940"},
      {"odds written with spaces", first, with({{"ioratio", " 0.95 "}}), true, "OK"},
      {"first odds empty", with({{"ioratio", ""}}), first, false, "无法比较最新赔率"},
      {"fresh odds unreadable", first, with({{"ioratio", "abc"}}), false, "无法比较最新赔率"},
      {"fresh odds not a number", first, with({{"ioratio", "nan"}}), false, "无法比较最新赔率"},
  };
  for (const Case& c : cases) {
    // The reason is checked on allowed cases too, where it must be "OK".
    auto [allowed, reason] = can_safe_retry(c.original, c.latest);
    EXPECT_EQ(allowed, c.allowed) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace qiv_single_bet_test_v1_5
