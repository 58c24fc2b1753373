// A quote, a bet and today's wagers through the real site page, read by the reply
// readers and checked against the simulator's ledger.
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "qiv_rule_runner_v3_3/prematch_list_body.hpp"
#include "qiv_single_bet_test_v1_5/bet_reply.hpp"
#include "qiv_single_bet_test_v1_5/dangerous_status.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "qiv_single_bet_test_v1_5/protocol_bodies.hpp"
#include "qiv_single_bet_test_v1_5/quote_reader.hpp"
#include "qiv_single_bet_test_v1_5/wager_matching.hpp"
#include "qiv_single_bet_test_v1_5/wagers_reader.hpp"
#include "support/site_page.hpp"
#include "util/text_form.hpp"
#include "util/xml_reader.hpp"

namespace qiv::test {
namespace {
namespace b = qiv_single_bet_test_v1_5;

class SiteOrders : public ::testing::Test {
 protected:
  // Order matters here: the session must be complete before any fetch, and the order reset must
  // come before first_live_gid so that each test starts with an empty ledger and no wagers.
  void SetUp() override {
    page_ = &shared_site_page();
    // The session is learned only when it is still incomplete, and a failed learn stops SetUp.
    if (!b::site_session().complete()) ASSERT_TRUE(page_->learn_until_complete());
    // Tests such as OtherFailureCodesPlaceNothing assert an empty ledger and no wagers without
    // resetting anything themselves, so they rely on this reset.
    sim().control_post("/state", Json{{"orders", {{"reset", true}}}});
    gid_ = first_live_gid();
    // Every quote and bet helper below targets gid_, so without a live game no test has anything
    // to bet on.
    ASSERT_FALSE(gid_.empty());
  }

  SimProcess& sim() { return page_->site->sim(); }
  // The body goes through the page's socket and its pending map. Quote and dangerous-status
  // fetches pass a shorter 15-second timeout instead of the default 20.
  std::string fetch(const std::string& body, double timeout = 20) {
    return b::page_fetch(*page_->ws, &page_->pending, body, timeout);
  }
  void orders(const Json& controls) { sim().control_post("/state", Json{{"orders", controls}}); }
  Json ledger() { return sim().control_get("/state")["orders"]["ledger"]; }
  int bet_requests() {
    int n = 0;
    // Each request in the simulator's log whose form field p equals FT_bet adds one. The log holds
    // everything since the last clear_log, so tests clear it before they count.
    for (const Json& r : sim().requests()) n += r["form"].value("p", "") == "FT_bet";
    return n;
  }

  // The first open live game of the live list, read through the page.
  std::string first_live_gid() {
    // When the reply does not parse, the empty gid makes the ASSERT_FALSE in SetUp fail.
    auto doc = xml::parse_document(fetch(b::live_list_body()));
    if (!doc) return {};
    for (auto& row : doc->select_nodes("//ec/game")) {
      pugi::xml_node g = row.node();
      // A row counts only when IS_RB, ISMASTER and GOPEN are all "Y". The first such row in
      // document order wins.
      if (std::string(g.child_value("IS_RB")) == "Y" && std::string(g.child_value("ISMASTER")) == "Y" &&
          std::string(g.child_value("GOPEN")) == "Y") {
        return g.child_value("GID");
      }
    }
    return {};
  }

  b::QuoteRecord quote(const std::string& side) { return b::parse_order_view(fetch(b::order_view_body(gid_, side), 15)); }
  std::vector<b::WagerRecord> wagers() { return b::parse_today_wagers(fetch(b::today_wagers_body())); }
  // Wagers with an empty id are skipped. The set becomes the baseline that find_created_wager and
  // matching_new_wagers use to tell new wagers from old ones.
  std::set<std::string> ids(const std::vector<b::WagerRecord>& ws) {
    std::set<std::string> out;
    for (const auto& w : ws)
      if (!b::wager_id(w).empty()) out.insert(b::wager_id(w));
    return out;
  }
  b::BetResponse bet(const b::QuoteRecord& q, const std::string& side, int stake) {
    // bet_body can throw BetRefused before anything is sent, as
    // AQuoteWithoutStakeLimitsIsNeverBetOn shows. Only its body is fetched.
    return b::parse_bet_response(fetch(b::bet_body(gid_, side, stake, q).body));
  }

  SitePage* page_ = nullptr;
  std::string gid_;
};

TEST_F(SiteOrders, QuoteBetAndWagersAgreeWithTheLedger) {
  // The whole flow runs once per wagers_format so the wagers reader is checked on both reply
  // forms. The reset inside the loop clears the first pass's bet, which keeps the size checks of 1
  // true in the second pass.
  for (const char* format : {"json", "xml"}) {
    SCOPED_TRACE(format);
    orders({{"reset", true}, {"wagers_format", format}});
    b::QuoteRecord q = quote("H");
    ASSERT_TRUE(b::is_bettable(q)) << q.dump();
    EXPECT_EQ(q["fast_check"], "REH");
    // The limits come back empty when the quote's gold_gmin and gold_gmax are empty, which the
    // stake-limits test checks.
    auto limits = b::quote_stake_limits(q);
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->min, 50);
    EXPECT_EQ(limits->max, 5000);

    auto baseline = ids(wagers());
    EXPECT_TRUE(baseline.empty());
    b::BetResponse r = bet(q, "H", 50);
    EXPECT_EQ(r["code"], "0");
    const std::string ticket = r.value("ticket_id", "");
    ASSERT_FALSE(ticket.empty()) << r.dump();

    Json led = ledger();
    ASSERT_EQ(led.size(), 1u);
    EXPECT_EQ(led[0]["ticket_id"], ticket);
    EXPECT_EQ(led[0]["gid"], gid_);
    EXPECT_EQ(led[0]["gold"], "50");
    // The ledger must hold the quoted odds unchanged, which shows that the bet carried the quote's
    // ioratio.
    EXPECT_EQ(led[0]["ioratio"], q["ioratio"]);

    auto after = wagers();
    ASSERT_EQ(after.size(), 1u);
    auto found = b::find_created_wager(after, baseline, gid_, "H", 50, ticket);
    ASSERT_TRUE(found);
    EXPECT_EQ(b::wager_id(*found), led[0]["w_id"].get<std::string>());
    // This ties the wager's id back to the reply's ticket, which is the same link the 560 and drop
    // tests depend on when no ticket is returned.
    EXPECT_EQ(b::numeric_ticket_id(Json(b::wager_id(*found))), ticket);
    EXPECT_EQ(b::matching_new_wagers(after, baseline, gid_, "H", 50).size(), 1u);
    EXPECT_EQ(text_form((*found)["gold"]), "50");

    // The status starts as "N". Once the simulator forces this ticket to "A" the reader reports
    // "A", and a ticket the site does not know, such as "1", reads as an empty string.
    EXPECT_EQ(b::parse_dangerous_status(fetch(b::dangerous_body(ticket), 15), ticket), "N");
    orders({{"ticket_status", {{ticket, "A"}}}});
    EXPECT_EQ(b::parse_dangerous_status(fetch(b::dangerous_body(ticket), 15), ticket), "A");
    EXPECT_EQ(b::parse_dangerous_status(fetch(b::dangerous_body("1"), 15), "1"), "");
  }
}

TEST_F(SiteOrders, Code560WithoutTicketIsFoundOnlyByItsWager) {
  b::QuoteRecord q = quote("C");
  ASSERT_TRUE(b::is_bettable(q));
  auto baseline = ids(wagers());
  // Placed although the reply says 560 and carries no ticket.
  orders({{"bet_outcomes", {{{"kind", "code"}, {"code", "560"}, {"placed", true}}}}});
  b::BetResponse r = bet(q, "C", 60);
  EXPECT_EQ(r["code"], "560");
  EXPECT_EQ(r["ticket_id"], "");
  auto after = wagers();
  auto found = b::find_created_wager(after, baseline, gid_, "C", 60, "");
  ASSERT_TRUE(found);
  EXPECT_EQ(b::numeric_ticket_id(Json(b::wager_id(*found))), ledger()[0]["ticket_id"].get<std::string>());

  // Not placed: nothing new to find.
  baseline = ids(after);
  orders({{"bet_outcomes", {{{"kind", "code"}, {"code", "560"}, {"placed", false}}}}});
  r = bet(q, "C", 60);
  EXPECT_EQ(r["code"], "560");
  EXPECT_FALSE(b::find_created_wager(wagers(), baseline, gid_, "C", 60, ""));
  // The ledger still holds only the first 560 wager.
  EXPECT_EQ(ledger().size(), 1u);
}

TEST_F(SiteOrders, OtherFailureCodesPlaceNothing) {
  b::QuoteRecord q = quote("H");
  // The reply's error message must come through the reader unchanged.
  orders({{"bet_outcomes", {{{"kind", "code"}, {"code", "555"}, {"error_msg", "赔率已变化"}}}}});
  b::BetResponse r = bet(q, "H", 50);
  EXPECT_EQ(r["code"], "555");
  EXPECT_EQ(r["ticket_id"], "");
  EXPECT_EQ(r["error_msg"], "赔率已变化");
  EXPECT_TRUE(wagers().empty());
  EXPECT_TRUE(ledger().empty());

  // The site's own refusal: odds that are no longer offered.
  b::QuoteRecord stale = q;
  // The odds here are changed to a value the site does not offer. Even then, a refused bet must
  // leave the ledger empty.
  stale["ioratio"] = "0.01";
  r = bet(stale, "H", 50);
  EXPECT_EQ(r["code"], "555");
  EXPECT_TRUE(ledger().empty());
}

TEST_F(SiteOrders, AReplyLostHalfWayFailsTheFetchButTheWagerShows) {
  b::QuoteRecord q = quote("H");
  auto baseline = ids(wagers());
  // Clearing the log here makes bet_requests count only this bet.
  sim().clear_log();
  // The simulator places the bet but loses the reply partway through, so the fetch throws even
  // though the wager exists.
  orders({{"bet_outcomes", {{{"kind", "drop"}, {"placed", true}}}}});
  EXPECT_THROW(fetch(b::bet_body(gid_, "H", 70, q).body), b::PageFetchRejected);
  // The bet went out once and the site acted on it.
  EXPECT_EQ(bet_requests(), 1);
  ASSERT_EQ(ledger().size(), 1u);
  auto found = b::find_created_wager(wagers(), baseline, gid_, "H", 70, "");
  ASSERT_TRUE(found);
  EXPECT_EQ(b::wager_id(*found), ledger()[0]["w_id"].get<std::string>());
}

TEST_F(SiteOrders, AConnectionResetBeforeTheReplyMayBeResentByTheBrowser) {
  // A reused keep-alive connection that fails before any reply byte is retried by
  // the browser on a fresh one, so the site may see the same bet twice. The readers
  // must then report every placed wager and refuse to pick one of two equal ones.
  b::QuoteRecord q = quote("H");
  auto baseline = ids(wagers());
  sim().clear_log();
  orders({{"bet_outcomes", {{{"kind", "reset"}, {"placed", true}}}}});
  bool failed = false;
  try {
    fetch(b::bet_body(gid_, "H", 90, q).body);
  } catch (const b::PageFetchRejected&) {
    failed = true;
  }
  // A retry by the browser sends the bet a second time, and each send is placed, so the ledger and
  // the matches must both equal sent.
  const int sent = bet_requests();
  RecordProperty("bet_requests", sent);
  ASSERT_TRUE(sent == 1 || sent == 2) << sent;
  // The fetch fails only when there was no retry: one send means the reply never arrived, while
  // two sends mean the retry delivered one.
  EXPECT_EQ(failed, sent == 1);
  auto after = wagers();
  EXPECT_EQ(static_cast<int>(ledger().size()), sent);
  EXPECT_EQ(static_cast<int>(b::matching_new_wagers(after, baseline, gid_, "H", 90).size()), sent);
  // find_created_wager gives a result only for a single new match. With two equal wagers it must
  // refuse to pick either.
  EXPECT_EQ(b::find_created_wager(after, baseline, gid_, "H", 90, "").has_value(), sent == 1);
}

TEST_F(SiteOrders, ATicketWhoseWagerShowsOnlyLater) {
  b::QuoteRecord q = quote("H");
  auto baseline = ids(wagers());
  // The ticket comes back at once, but the wager only shows in the list after a 2.0-second delay.
  orders({{"bet_outcomes", {{{"kind", "ticket"}, {"delay", 2.0}}}}});
  b::BetResponse r = bet(q, "H", 80);
  const std::string ticket = r.value("ticket_id", "");
  ASSERT_FALSE(ticket.empty());
  EXPECT_FALSE(b::find_created_wager(wagers(), baseline, gid_, "H", 80, ticket));
  std::optional<b::WagerRecord> found;
  // The loop polls up to 20 times at 250 ms each, about 5 seconds in all, which covers the
  // 2-second delay.
  for (int i = 0; i < 20 && !found; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    found = b::find_created_wager(wagers(), baseline, gid_, "H", 80, ticket);
  }
  ASSERT_TRUE(found);
  EXPECT_TRUE(b::wager_matches_ticket(*found, ticket));
}

TEST_F(SiteOrders, AQuoteWithoutStakeLimitsIsNeverBetOn) {
  orders({{"quote_limits", false}});
  b::QuoteRecord q = quote("H");
  EXPECT_TRUE(b::is_bettable(q));
  EXPECT_EQ(q["gold_gmin"], "");
  EXPECT_EQ(q["gold_gmax"], "");
  EXPECT_FALSE(b::quote_stake_limits(q));
  sim().clear_log();
  // With no stake limits in the quote, building the bet body is refused locally and nothing is
  // sent.
  EXPECT_THROW(b::bet_body(gid_, "H", 50, q), b::BetRefused);
  orders({{"quote_limits", true}});
  q = quote("H");
  // Zero and negative stakes are refused even when the quote does carry limits.
  EXPECT_THROW(b::bet_body(gid_, "H", 0, q), b::BetRefused);
  EXPECT_THROW(b::bet_body(gid_, "H", -5, q), b::BetRefused);
  // The log was cleared at 223 and the quote at 226 is not a bet, so zero shows that none of the
  // three refused builds reached the site.
  EXPECT_EQ(bet_requests(), 0);
  EXPECT_TRUE(ledger().empty());
}

TEST_F(SiteOrders, ASuspendedMarketIsNotBettable) {
  // For a suspended game the quote comes back with no odds and important set to "N".
  orders({{"suspended", {gid_}}});
  b::QuoteRecord q = quote("C");
  EXPECT_FALSE(b::is_bettable(q));
  EXPECT_EQ(q["ioratio"], "");
  EXPECT_EQ(q["important"], "N");
}

TEST_F(SiteOrders, EveryBodyReachesTheSiteAsBuilt) {
  b::QuoteRecord q = quote("H");
  const std::vector<std::string> bodies = {
      b::live_list_body(), qiv_rule_runner_v3_3::prematch_list_body(), b::order_view_body(gid_, "C"),
      b::today_wagers_body(), b::dangerous_body(7300120001LL), b::bet_body(gid_, "H", 50, q).body};
  // Each body is checked on its own: the log is cleared, the body is fetched, and it must reach
  // /transform.php byte for byte with the form content type.
  for (const std::string& body : bodies) {
    sim().clear_log();
    fetch(body);
    bool seen = false;
    for (const Json& r : sim().requests()) {
      if (r["path"] == "/transform.php" && r["body"] == body) {
        seen = true;
        EXPECT_EQ(r["headers"].value("Content-Type", ""), "application/x-www-form-urlencoded; charset=UTF-8");
      }
    }
    EXPECT_TRUE(seen) << body;
  }
  // The pre-match body asks for today's pre-match games only.
  auto doc = xml::parse_document(fetch(qiv_rule_runner_v3_3::prematch_list_body()));
  ASSERT_TRUE(doc);
  auto rows = doc->select_nodes("//ec/game");
  ASSERT_FALSE(rows.empty());
  // The pre-match list may hold only games with IS_RB set to "N".
  for (auto& row : rows) EXPECT_STREQ(row.node().child_value("IS_RB"), "N");
}

}  // namespace
}  // namespace qiv::test
