// Which new wager of today's list belongs to a submit without ticket id.
#include <gtest/gtest.h>

#include "qiv_rule_runner_v3_5_auto/bet_submission.hpp"
#include "qiv_rule_runner_v3_5_auto/wager_watch.hpp"
#include "util/hook_slot.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;

// Row shaped like the site's wagers list; gold is Json so cases can mix text and numbers, and a
// null type leaves the key out.
Json wager(const char* id, const char* gid, Json gold, const char* bet_wtype, const char* wtype, const char* type) {
  Json w = {{"w_id", id}, {"gid", gid}, {"gold", gold}, {"bet_wtype", bet_wtype}, {"wtype", wtype}};
  if (type) w["type"] = type;
  return w;
}

// Order under test: game G7, stake 50, market RE, side H; a row is returned only when exactly one
// new row fits it.
TEST(NewWagerMatch, Cases) {
  const std::set<std::string> baseline = {"OU1"};
  struct Case {
    const char* name;
    std::vector<Json> after;
    const char* expected;  // nullptr: none
  } cases[] = {
      {"the one new wager", {wager("OU1", "G7", "50", "RE", "", "H"), wager("OU2", "G7", "50", "RE", "", "H")}, "OU2"},
      {"in the baseline only", {wager("OU1", "G7", "50", "RE", "", "H")}, nullptr},
      {"twins are never claimed", {wager("OU2", "G7", "50", "RE", "", "H"), wager("OU3", "G7", 50, "RE", "", "H")}, nullptr},
      {"lower-case wtype when bet_wtype is empty", {wager("OU2", "G7", "50", "", "re", "H")}, "OU2"},
      {"no type still matches", {wager("OU2", "G7", "50", "RE", "", nullptr)}, "OU2"},
      {"empty bet type passes", {wager("OU2", "G7", "50", "", "", "H")}, "OU2"},
      {"other side", {wager("OU2", "G7", "50", "RE", "", "C")}, nullptr},
      {"other market", {wager("OU2", "G7", "50", "ROU", "", "H")}, nullptr},
      {"gold within 1e-9", {wager("OU2", "G7", 50.0000000001, "RE", "", "H")}, "OU2"},
      {"gold off by a cent", {wager("OU2", "G7", "50.01", "RE", "", "H")}, nullptr},
      {"gold unreadable", {wager("OU2", "G7", "五十", "RE", "", "H")}, nullptr},
      {"other game", {wager("OU2", "G8", "50", "RE", "", "H")}, nullptr},
      {"no id", {wager("", "G7", "50", "RE", "", "H")}, nullptr},
  };
  for (const Case& c : cases) {
    // Rows in the baseline are skipped, bet_wtype falls back to a case-insensitive wtype, a
    // missing or empty type does not exclude, and gold is compared numerically within 1e-9.
    std::optional<Json> got = e::new_wager_match(c.after, baseline, "G7", 50, "RE", "H");
    if (c.expected) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ((*got)["w_id"], c.expected) << c.name;
    } else {
      EXPECT_FALSE(got) << c.name;
    }
  }
  // new_wager_candidates returns every fitting new row, here both twins that new_wager_match
  // refused.
  EXPECT_EQ(e::new_wager_candidates({wager("OU2", "G7", "50", "RE", "", "H"), wager("OU3", "G7", 50, "RE", "", "H")},
                                    baseline, "G7", 50, "RE", "H")
                .size(),
            2u);
  // A stake that cannot be read matches nothing.
  EXPECT_FALSE(e::new_wager_match({wager("OU2", "G7", "50", "RE", "", "H")}, baseline, "G7", "abc", "RE", "H"));
}

TEST(NewWagerMatch, CallsGoThroughTheSlot) {
  // The lambda accepts any arguments, and the call with empty lists still returns its "x", proving
  // dispatch through the slot.
  ScopedHook<e::NewWagerMatchFn> hook(e::new_wager_match(), [](auto&&...) { return std::optional<Json>(Json("x")); });
  EXPECT_EQ(e::new_wager_match({}, {}, "G7", 50, "RE", "H"), Json("x"));
}

// Every new wager since the baseline that fits the order or holds the ticket is
// counted; exactly one, agreeing with the ticket when there is one, proves the submit.
TEST(CountNewWagers, Table) {
  namespace core = qiv_single_bet_test_v1_5;
  const std::set<std::string> baseline = {"OU1"};
  // Adapts wager_fits_order to the one-row predicate count_new_wagers takes.
  const auto fits = [](const Json& w) { return e::wager_fits_order(w, "G7", 50, "RE", "H"); };
  const Json old = wager("OU1", "G7", "50", "RE", "", "H");
  // Wager ids here are "OU" followed by the ticket number, which is how a ticket is tied to its
  // row.
  const Json mine = wager("OU7300120001", "G7", "50", "RE", "", "H");
  const Json twin = wager("OU7300120002", "G7", "50", "RE", "", "H");
  const Json other_stake = wager("OU7300120003", "G7", "40", "RE", "", "H");
  const Json other_game = wager("OU7300120004", "G8", "50", "RE", "", "H");
  // Ids already confirmed for the event, by ticket or by wager id; rows they hold are left out of
  // the count, so the twin becomes the one proof.
  core::CountedWagers counted_mine;
  counted_mine.ticket_ids = {"7300120001"};
  core::CountedWagers counted_by_id;
  counted_by_id.wager_ids = {"OU7300120001"};
  struct Case {
    const char* name;
    std::vector<Json> after;
    const char* ticket;
    core::CountedWagers counted;
    const char* proven;  // nullptr: none
    bool ambiguous;
    std::vector<std::string> seen;
  } cases[] = {
      {"nothing new", {old}, "", {}, nullptr, false, {}},
      {"the one new wager", {old, mine}, "", {}, "OU7300120001", false, {"OU7300120001"}},
      {"the ticket's wager", {old, mine}, "7300120001", {}, "OU7300120001", false, {"OU7300120001"}},
      {"booked twice, no ticket", {mine, twin}, "", {}, nullptr, true, {"OU7300120001", "OU7300120002"}},
      {"booked twice, ticket of the second", {mine, twin}, "7300120002", {}, nullptr, true,
       {"OU7300120001", "OU7300120002"}},
      {"one wager, not the ticket's", {mine}, "7300120009", {}, nullptr, true, {"OU7300120001"}},
      {"the ticket's wager, other stake", {other_stake}, "7300120003", {}, nullptr, true, {"OU7300120003"}},
      {"ticket, nothing shown yet", {old}, "7300120001", {}, nullptr, false, {}},
      {"other stake or game is not counted", {other_stake, other_game}, "", {}, nullptr, false, {}},
      {"counted by its ticket", {mine, twin}, "", counted_mine, "OU7300120002", false, {"OU7300120002"}},
      {"counted by its id", {mine, twin}, "7300120002", counted_by_id, "OU7300120002", false, {"OU7300120002"}},
      {"a wager without id", {wager("", "G7", "50", "RE", "", "H")}, "", {}, nullptr, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // seen_ids lists every row that was counted, in list order.
    const core::WagerCount got = core::count_new_wagers(c.after, baseline, c.counted, fits, c.ticket);
    EXPECT_EQ(got.ambiguous, c.ambiguous);
    EXPECT_EQ(got.seen_ids(), c.seen);
    if (c.proven) {
      ASSERT_TRUE(got.proven);
      EXPECT_EQ((*got.proven)["w_id"], c.proven);
    } else {
      EXPECT_FALSE(got.proven);
    }
  }
}

TEST(CountNewWagers, AnEventCountsTheWagersOfItsConfirmedIds) {
  const Json event{{"confirmed_wager_ids", Json::array({"OU5", ""})},
                   {"confirmed_ticket_ids", Json::array({"7300120001"})}};
  // holds matches a confirmed wager id exactly or "OU" plus a confirmed ticket; a longer id
  // sharing the ticket as prefix is not held.
  const auto counted = e::counted_for_event(event);
  EXPECT_TRUE(counted.holds(wager("OU5", "G7", "50", "RE", "", "H")));
  EXPECT_TRUE(counted.holds(wager("OU7300120001", "G7", "50", "RE", "", "H")));
  EXPECT_FALSE(counted.holds(wager("OU73001200011", "G7", "50", "RE", "", "H")));
  // Live total maps to ROU and prematch handicap to R.
  EXPECT_EQ(e::market_wtype("live", "total"), "ROU");
  EXPECT_EQ(e::market_wtype("prematch", "handicap"), "R");
}

}  // namespace
}  // namespace qiv::test
