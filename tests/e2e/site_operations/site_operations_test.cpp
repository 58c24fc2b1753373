// The engine's one-call site operations against the site simulator through the real
// site page: reads give the served games, the ticket status is printed, failures of the
// status query are printed and swallowed, and a quote is refused without a session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_3/site_operations.hpp"
#include "qiv_single_bet_test_v1_5/bet_reply.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "qiv_single_bet_test_v1_5/protocol_bodies.hpp"
#include "support/site_page.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {
namespace b = qiv_single_bet_test_v1_5;
namespace e = qiv_rule_runner_v3_3;

// Builds one served game row as a flat JSON object of tag to text; every value stays a string, and
// a tag given twice keeps its last value.
Json row(std::initializer_list<std::pair<const char*, const char*>> tags) {
  Json r = Json::object();
  for (const auto& [tag, value] : tags) r[tag] = value;
  return r;
}

// Two open live games and one pre-match game.
Json served_rows() {
  // Row 701 carries both a handicap and an over/under line, so the read test can check minute 67
  // taken from "2H^67" and under odds 0.85 from IOR_ROUH; row 702 has no GIDM or LEAGUE tags.
  return Json::array({
      row({{"GID", "701"}, {"GIDM", "71"}, {"LEAGUE", "英超"}, {"TEAM_H", "甲"}, {"TEAM_C", "乙"}, {"STRONG", "H"},
           {"IS_RB", "Y"}, {"ISMASTER", "Y"}, {"GOPEN", "Y"}, {"RETIMESET", "2H^67"}, {"SCORE_H", "1"},
           {"SCORE_C", "0"}, {"RATIO_RE", "0.5"}, {"IOR_REH", "0.92"}, {"IOR_REC", "0.96"}, {"RATIO_ROUU", "2.5"},
           {"IOR_ROUC", "0.95"}, {"IOR_ROUH", "0.85"}}),
      row({{"GID", "702"}, {"TEAM_H", "丙"}, {"TEAM_C", "丁"}, {"IS_RB", "Y"}, {"ISMASTER", "Y"}, {"GOPEN", "Y"},
           {"RETIMESET", "1H^10"}, {"SCORE_H", "0"}, {"SCORE_C", "0"}, {"RATIO_RE", "0"}, {"IOR_REH", "0.90"},
           {"IOR_REC", "0.98"}}),
      row({{"GID", "801"}, {"GIDM", "81"}, {"TEAM_H", "戊"}, {"TEAM_C", "己"}, {"IS_RB", "N"}, {"ISMASTER", "Y"},
           {"GOPEN", "Y"}, {"DATETIME", "12-31 11:00p"}, {"SYSTIME", "2025-12-31 20:00:00"}, {"RATIO", "0.5"},
           {"IOR_RH", "0.9"}, {"IOR_RC", "0.9"}}),
  });
}

// Keeps the engine's order of games, so comparing against a literal vector also checks the order
// they came back in.
std::vector<std::string> gids(const std::vector<e::GameRecord>& games) {
  std::vector<std::string> out;
  for (const auto& g : games) out.push_back(g.gid);
  return out;
}

class SiteOperations : public ::testing::Test {
 protected:
  // One shared page serves the whole suite; the session is learned again only when the stored one
  // is incomplete. Faults left by an earlier test are cleared, and games and orders are reset, so
  // each test starts from served_rows with no booked bets.
  void SetUp() override {
    page_ = &shared_site_page();
    if (!b::site_session().complete()) ASSERT_TRUE(page_->learn_until_complete());
    sim().control_post("/faults/clear");
    sim().control_post("/state", Json{{"games", served_rows()}, {"orders", {{"reset", true}}}});
  }
  SimProcess& sim() { return page_->site->sim(); }
  platform::WebSocket& ws() { return *page_->ws; }
  b::PendingEventQueue* pending() { return &page_->pending; }
  // Counts logged requests whose form field p equals the name; a request without p reads as "" and
  // never matches a non-empty name; each comparison adds 0 or 1.
  int requests_of(const std::string& p) {
    int n = 0;
    for (const Json& r : sim().requests()) n += r["form"].value("p", "") == p;
    return n;
  }
  // A placed live handicap bet's ticket id.
  std::string place_ticket() {
    // Quotes the home side of game 701, then sends a 50 bet built from that quote; an empty string
    // comes back when the reply has no ticket_id, which callers assert against.
    const b::QuoteRecord quote = e::final_quote(ws(), pending(), "701", "H");
    const b::BetResponse reply =
        b::parse_bet_response(b::page_fetch(ws(), pending(), b::bet_body("701", "H", 50, quote).body));
    return reply.value("ticket_id", "");
  }
  std::string dangerous_output(const Json& ticket) {
    // check_dangerous reports only by printing, so the captured standard output is its whole
    // result.
    testing::internal::CaptureStdout();
    e::check_dangerous(ws(), pending(), ticket);
    return testing::internal::GetCapturedStdout();
  }

  // Borrowed from shared_site_page, not owned by the fixture.
  SitePage* page_ = nullptr;
};

TEST_F(SiteOperations, ReadsGiveTheServedGames) {
  // The live read keeps only the games marked IS_RB "Y", here 701 and 702; the pre-match read
  // gives 801.
  const auto live = e::fetch_live_games(ws(), pending());
  EXPECT_EQ(gids(live), (std::vector<std::string>{"701", "702"}));
  EXPECT_EQ(live[0].minute, 67);
  EXPECT_EQ(live[0].under_odds, 0.85);
  const auto pre = e::fetch_prematch_games(ws(), pending());
  EXPECT_EQ(gids(pre), (std::vector<std::string>{"801"}));
  EXPECT_FALSE(pre[0].is_live());

  // The id may be a number or text: 702 as an int finds the game, "999" finds none, and an empty
  // list always gives nullptr.
  const e::GameRecord* found = e::find_game(live, 702);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->home, "丙");
  EXPECT_EQ(e::find_game(live, "999"), nullptr);
  EXPECT_EQ(e::find_game({}, "701"), nullptr);
}

TEST_F(SiteOperations, ReplacedLiveReadReachesCallersUntilRestored) {
  int guarded = 0;
  std::function<e::FetchGamesFn> previous;
  // set returns the function it replaces, and the wrapper calls it through the captured reference.
  // So the first read passes the guard once, and after previous is put back the second read leaves
  // guarded at 1.
  previous = e::fetch_live_games_slot().set([&](platform::WebSocket& w, b::PendingEventQueue* p) {
    ++guarded;
    return previous(w, p);
  });
  const auto through_guard = e::fetch_live_games(ws(), pending());
  e::fetch_live_games_slot().set(previous);
  e::fetch_live_games(ws(), pending());
  EXPECT_EQ(guarded, 1);
  EXPECT_EQ(gids(through_guard), (std::vector<std::string>{"701", "702"}));
}

TEST_F(SiteOperations, ReadFailuresReachTheCaller) {
  sim().add_fault(Json{{"kind", "status"}, {"status", 500}, {"match", "get_game_list"}});
  // The printed failure is captured only to keep it out of the log; the HTTP 500 itself must reach
  // the caller as PageFetchHTTPError.
  testing::internal::CaptureStdout();
  EXPECT_THROW(e::fetch_live_games(ws(), pending()), b::PageFetchHTTPError);
  testing::internal::GetCapturedStdout();
}

TEST_F(SiteOperations, CheckDangerousPrintsTheTicketStatus) {
  const std::string ticket = place_ticket();
  ASSERT_FALSE(ticket.empty());
  EXPECT_EQ(dangerous_output(ticket), "[状态] get_dangerous=N\n");
  // Sets the site's status for this ticket to "A"; a freshly placed ticket printed "N".
  sim().control_post("/state", Json{{"orders", {{"ticket_status", {{ticket, "A"}}}}}});
  EXPECT_EQ(dangerous_output(ticket), "[状态] get_dangerous=A\n");
  // A ticket the site does not list: nothing printed.
  EXPECT_EQ(dangerous_output("424242"), "");
}

TEST_F(SiteOperations, CheckDangerousSendsNothingForAnEmptyTicket) {
  const int before = requests_of("get_dangerous");
  // An empty string, null and zero all count as no ticket, and the unchanged get_dangerous count
  // shows no request went out.
  for (const Json& empty : {Json(""), Json(), Json(0)}) EXPECT_EQ(dangerous_output(empty), "");
  EXPECT_EQ(requests_of("get_dangerous"), before);
}

TEST_F(SiteOperations, CheckDangerousPrintsAFailureAndReturns) {
  sim().add_fault(Json{{"kind", "status"}, {"status", 500}, {"match", "get_dangerous"}});
  const std::string out = dangerous_output("123");
  // The failure line may come after other output or open it, so both positions are accepted.
  EXPECT_TRUE(text::contains(out, "\n[状态] 查询失败：HTTP 500\n") || text::starts_with(out, "[状态] 查询失败：HTTP 500\n"))
      << out;
}

TEST_F(SiteOperations, QuoteIsRefusedWithoutACompleteSession) {
  const b::SiteSession learned = b::site_session();
  b::SiteSession cleared = learned;
  // Clearing only transform_url is enough to make the session incomplete.
  cleared.transform_url.clear();
  b::set_site_session(cleared);
  const int before = requests_of("FT_order_view");
  EXPECT_THROW(e::final_quote(ws(), pending(), "701", "H"), b::SiteSessionIncomplete);
  // Restored right after the throw, so the next quote and later tests on the shared page see the
  // learned session.
  b::set_site_session(learned);
  EXPECT_EQ(requests_of("FT_order_view"), before);
  // A read is not an order: with the session back, the quote goes out again.
  EXPECT_TRUE(b::is_bettable(e::final_quote(ws(), pending(), "701", "H")));
  EXPECT_EQ(requests_of("FT_order_view"), before + 1);
}

}  // namespace
}  // namespace qiv::test
