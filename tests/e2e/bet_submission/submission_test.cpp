// Quotes for every market, one submit at a time and the proof of its outcome against
// today's wagers, through the real site page against the simulator's order desk.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qiv_rule_runner_v3_3/site_operations.hpp"
#include "qiv_rule_runner_v3_5_auto/bet_submission.hpp"
#include "qiv_rule_runner_v3_5_auto/order_requests.hpp"
#include "qiv_rule_runner_v3_5_auto/presubmit_guards.hpp"
#include "qiv_single_bet_test_v1_5/reply_error.hpp"
#include "qiv_single_bet_test_v1_5/wager_matching.hpp"
#include "support/site_page.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace b = qiv_rule_runner_v3_3;
namespace core = qiv_single_bet_test_v1_5;

using e::QuoteRecord;

// Label passed to every submit; each printed submit line begins with "[" + kLabel + " FT_bet]", so
// the expected output in these tests depends on it.
const char* kLabel = "滚球让球";

// Each test starts from the shared site page with a learned session, no simulator faults, an
// emptied order book and a fake clock, and gets one live and one prematch game to bet on.
class BetSubmission : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = &shared_site_page();
    // Session learning runs only when the shared session is incomplete, so most tests in a run
    // reuse the session an earlier test learned.
    if (!core::site_session().complete()) ASSERT_TRUE(page_->learn_until_complete());
    sim().control_post("/faults/clear");
    // Resetting the orders empties the simulator's ledger, so ledger() holds only the wagers
    // placed by the current test, which is why the first test can expect exactly four.
    sim().control_post("/state", Json{{"orders", {{"reset", true}}}});
    // Pauses between reads of today's wagers pass at once.
    previous_clock_ = set_default_clock(std::make_shared<FakeClock>());
    // Both games must carry a handicap magnitude and a total value, so each can be quoted on both
    // markets; if no game qualifies, first_game returns an empty gid and the asserts below stop
    // the test.
    live_ = first_game(b::fetch_live_games_direct(ws(), pending()));
    prematch_ = first_game(b::fetch_prematch_games_direct(ws(), pending()));
    ASSERT_FALSE(live_.gid.empty());
    ASSERT_FALSE(prematch_.gid.empty());
  }
  // Puts back the clock saved in SetUp and clears faults, so faults a test added but did not use
  // cannot reach the next test.
  void TearDown() override {
    set_default_clock(previous_clock_);
    sim().control_post("/faults/clear");
  }

  // Returns the first game with both a handicap magnitude and a total value, or a default record
  // whose empty gid marks that none was found.
  static b::GameRecord first_game(const std::vector<b::GameRecord>& games) {
    for (const b::GameRecord& g : games)
      if (g.handicap_magnitude && g.total_value) return g;
    return {};
  }
  SimProcess& sim() { return page_->site->sim(); }
  platform::WebSocket& ws() { return *page_->ws; }
  core::PendingEventQueue* pending() { return &page_->pending; }
  void orders(const Json& controls) { sim().control_post("/state", Json{{"orders", controls}}); }
  // The simulator's own record of wagers it accepted; each placed bet adds one entry.
  Json ledger() { return sim().control_get("/state")["orders"]["ledger"]; }
  // Counts FT_bet posts in the simulator's request log; tests call clear_log first so the count
  // covers only their own submits.
  int bet_requests() {
    int n = 0;
    for (const Json& r : sim().requests()) n += r["form"].value("p", "") == "FT_bet";
    return n;
  }
  // The match on "p=get_today_wagers" limits each fault to reads of today's wagers, so quotes and
  // submits in the same test are untouched.
  void fail_wager_reads(const std::vector<Json>& faults) {
    for (Json f : faults) {
      f["match"] = "p=get_today_wagers";
      sim().add_fault(f);
    }
  }

  // Runs `f`, returns what it printed.
  template <class F>
  static std::string printed(F&& f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
  }

  // Calls submit_once once and returns its result along with everything it printed; game.is_live()
  // tells it whether the game is live or prematch.
  e::SubmitResult submit(const b::GameRecord& game, const char* side, const Json& stake, const QuoteRecord& q,
                         const char* wtype, std::string* out) {
    // Declared outside the lambda so the result survives the stdout capture.
    e::SubmitResult r;
    *out = printed([&] { r = e::submit_once(ws(), pending(), game.gid, side, stake, q, wtype, game.is_live(), kLabel); });
    return r;
  }

  // Points at the process-wide shared page; the fixture does not own it.
  SitePage* page_ = nullptr;
  b::GameRecord live_, prematch_;
  std::shared_ptr<Clock> previous_clock_;
};

// A well-formed XML error reply sent with status 200; wager reads must treat it as a failed read
// and not as an empty list.
const Json kExpiredReply = "<serverresponse><code>error</code><msg>doubleLogin</msg></serverresponse>";

// For each of the four market and side pairs: quote, check the quote against the game list and the
// guards, submit 50, then find the new wager by its ticket.
TEST_F(BetSubmission, AQuoteForEveryMarketThenABetOnEach) {
  struct Case {
    const b::GameRecord* game;
    const char* wtype;
    const char* side;
    std::optional<double> odds;
    // The market name that quote_line_guard checks the quote's line against.
    const char* market;
  } cases[] = {
      {&live_, "RE", "H", live_.home_odds, "handicap"},
      {&live_, "ROU", "C", live_.over_odds, "total"},   // the over is the site's "C" column
      {&prematch_, "R", "C", prematch_.away_odds, "handicap"},
      {&prematch_, "OU", "H", prematch_.under_odds, "total"},  // the under its "H" column
  };
  // Each case takes a fresh baseline just before its submit, so reconcile compares only against
  // wagers that existed then, including those placed by earlier cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wtype);
    // fast_check is the wtype followed by the side, for example "RE" + "H" gives "REH".
    const QuoteRecord q = e::quote(ws(), pending(), c.game->gid, c.side, c.wtype);
    EXPECT_EQ(q["fast_check"], std::string(c.wtype) + c.side);
    ASSERT_TRUE(c.odds);
    // The quoted ioratio must equal the odds the game list showed for that side.
    EXPECT_DOUBLE_EQ(std::stod(q["ioratio"].get<std::string>()), *c.odds);
    EXPECT_TRUE(e::quote_line_guard(*c.game, q, c.market)) << q.dump();
    // A stake of 50 must pass the quote's amount limits.
    EXPECT_TRUE(e::amount_guard(50, q).ok);

    const std::set<std::string> baseline = e::baseline_ids(ws(), pending());
    std::string out;
    const e::SubmitResult r = submit(*c.game, c.side, 50, q, c.wtype, &out);
    ASSERT_FALSE(r.ticket_id.empty()) << out;
    EXPECT_EQ(r.code, "0");
    // A successful submit prints exactly one line, for example "[<label> FT_bet] code=0 |
    // ticket_id=<id>", and nothing else.
    EXPECT_EQ(out, std::string("[") + kLabel + " FT_bet] code=0 | ticket_id=" + r.ticket_id + "\n");
    const e::WagerSearch found =
        e::reconcile(ws(), pending(), baseline, c.game->gid, 50, c.wtype, c.side, r.ticket_id);
    ASSERT_TRUE(found.wager);
    EXPECT_EQ((*found.wager)["bet_wtype"], c.wtype);
    EXPECT_EQ((*found.wager)["type"], c.side);
    // numeric_ticket_id of the found wager's w_id must give back the ticket id that the submit
    // returned.
    EXPECT_EQ(core::numeric_ticket_id((*found.wager)["w_id"]), r.ticket_id);
  }
  // One ledger entry for each of the four cases.
  EXPECT_EQ(ledger().size(), 4u);
}

TEST_F(BetSubmission, Code560WithoutTicketShowsTheMaskedReply) {
  const QuoteRecord q = e::quote(ws(), pending(), live_.gid, "H", "RE");
  // The simulator answers with code 560 and places nothing; the uid inside error_msg must be
  // masked when the reply is printed.
  orders({{"bet_outcomes", {{{"kind", "code"}, {"code", "560"}, {"placed", false}, {"error_msg", "uid=u123 稍后"}}}}});
  std::string out;
  const e::SubmitResult r = submit(live_, "H", 50, q, "RE", &out);
  EXPECT_EQ(r.ticket_id, "");
  EXPECT_EQ(r.code, "560");
  const std::vector<std::string> lines = text::split(out, "\n");
  // Splitting two newline-terminated lines gives three pieces, the last one empty.
  ASSERT_EQ(lines.size(), 3u) << out;  // two lines and the end
  EXPECT_EQ(lines[0], "[滚球让球 FT_bet] code=560 | 没有 ticket_id");
  EXPECT_TRUE(text::starts_with(lines[1], "[原始返回-已脱敏] <serverresponse><code>560</code>")) << lines[1];
  EXPECT_TRUE(text::contains(lines[1], "uid=***REDACTED***")) << lines[1];
  EXPECT_FALSE(text::contains(lines[1], "u123")) << lines[1];
}

TEST_F(BetSubmission, ADroppedReplyOfAPlacedBetIsFoundInTodaysWagers) {
  const QuoteRecord q = e::quote(ws(), pending(), live_.gid, "C", "RE");
  const std::set<std::string> baseline = e::baseline_ids(ws(), pending());
  // Clearing the log first means bet_requests() counts only this submit's posts; expecting 1 shows
  // the bet was not sent again after the reply was lost.
  sim().clear_log();
  // "drop": the simulator places the bet but its reply never reaches the page.
  orders({{"bet_outcomes", {{{"kind", "drop"}, {"placed", true}}}}});
  std::string out;
  const e::SubmitResult r = submit(live_, "C", 70, q, "RE", &out);
  EXPECT_EQ(r.ticket_id, "");
  // No reply was read, so the code stays empty and is printed as "code=-".
  EXPECT_EQ(r.code, "");
  EXPECT_EQ(bet_requests(), 1);
  // The page fetch's own diagnostic line, then the two lines of the submit.
  const std::vector<std::string> lines = text::split(out, "\n");
  ASSERT_EQ(lines.size(), 4u) << out;
  EXPECT_TRUE(text::starts_with(lines[0], "[数据读取]")) << lines[0];
  EXPECT_TRUE(text::starts_with(lines[1], "[滚球让球 FT_bet] 提交结果不确定：")) << lines[1];
  EXPECT_EQ(lines[2], "[滚球让球 FT_bet] code=- | 没有 ticket_id");

  e::WagerSearch found;
  // The first read of today's wagers succeeds here, so nothing is printed; the only new wager with
  // this gid, stake 70, RE and C is returned, and history_checked confirms the list was read.
  out = printed([&] { found = e::reconcile_no_ticket_with_certainty(ws(), pending(), baseline, live_.gid, 70, "RE", "C"); });
  EXPECT_EQ(out, "");
  ASSERT_TRUE(found.wager);
  EXPECT_TRUE(found.history_checked);
  // The wager found must be the one the simulator placed, which is the ledger's only entry.
  EXPECT_EQ(core::wager_id(*found.wager), ledger()[0]["w_id"].get<std::string>());
}

TEST_F(BetSubmission, TwinNewWagersAreNeverClaimed) {
  const QuoteRecord q = e::quote(ws(), pending(), live_.gid, "H", "RE");
  const std::set<std::string> baseline = e::baseline_ids(ws(), pending());
  // A matching wager OU9100 (same gid, gold 60, RE, H) appears after the baseline, and the 560
  // outcome also places the real bet, so two equal candidates are new.
  orders({{"add_wagers", {{{"w_id", "OU9100"}, {"gid", live_.gid}, {"gold", "60"}, {"bet_wtype", "RE"}, {"type", "H"}}}},
          {"bet_outcomes", {{{"kind", "code"}, {"code", "560"}, {"placed", true}}}}});
  std::string out;
  EXPECT_EQ(submit(live_, "H", 60, q, "RE", &out).code, "560");
  // Both reconcile variants must refuse to pick one of the twins: no wager, several set, and the
  // history still counts as read.
  for (bool certainty : {true, false}) {
    const e::WagerSearch found = certainty
        ? e::reconcile_no_ticket_with_certainty(ws(), pending(), baseline, live_.gid, 60, "RE", "H")
        : e::reconcile(ws(), pending(), baseline, live_.gid, 60, "RE", "H");
    EXPECT_FALSE(found.wager);
    EXPECT_TRUE(found.several);
    EXPECT_TRUE(found.history_checked);
  }
}

TEST_F(BetSubmission, ReadsThatProveNothingAreFailedReads) {
  // Three failing reads in a row: HTTP 500, the expired XML reply with status 200, and an empty
  // body with status 200.
  fail_wager_reads({{{"kind", "status"}, {"status", 500}, {"body", "server broke"}},
                    {{"kind", "raw"}, {"status", 200}, {"content_type", "text/xml"}, {"body", kExpiredReply}},
                    {{"kind", "raw"}, {"status", 200}, {"body", ""}}});
  e::WagerSearch found;
  std::string out = printed([&] { found = e::reconcile_no_ticket_with_certainty(ws(), pending(), {}, live_.gid, 50, "RE", "H"); });
  EXPECT_FALSE(found.wager);
  EXPECT_FALSE(found.several);
  // The fourth read succeeds, so the history counts as checked; with an empty ledger and empty
  // baseline there is neither a match nor a twin.
  EXPECT_TRUE(found.history_checked);
  // Attempts are numbered n/6, so a read is tried at most six times; here only the first three
  // fail.
  for (const char* n : {"[查单 1/6] 失败：", "[查单 2/6] 失败：", "[查单 3/6] 失败："}) {
    EXPECT_TRUE(text::contains(out, n)) << out;
  }
  EXPECT_FALSE(text::contains(out, "[查单 4/6]")) << out;
  EXPECT_TRUE(text::contains(out, "doubleLogin")) << out;

  // Six failing reads use up every attempt, so history_checked stays false and the last printed
  // attempt is 6/6.
  fail_wager_reads(std::vector<Json>(6, {{"kind", "raw"}, {"status", 200}, {"body", kExpiredReply}}));
  out = printed([&] { found = e::reconcile_no_ticket_with_certainty(ws(), pending(), {}, live_.gid, 50, "RE", "H"); });
  EXPECT_FALSE(found.wager);
  EXPECT_FALSE(found.history_checked);
  EXPECT_TRUE(text::contains(out, "[查单 6/6] 失败：")) << out;

  // The baseline itself is never taken from such a reply.
  fail_wager_reads({{{"kind", "raw"}, {"status", 200}, {"body", kExpiredReply}}});
  // Given the expired reply, baseline_ids throws ReplyFormatError and does not return an empty
  // set.
  EXPECT_THROW(e::baseline_ids(ws(), pending()), core::ReplyFormatError);
}

TEST_F(BetSubmission, ATicketMatchesOnlyItsOwnNewWager) {
  orders({{"add_wagers", {{{"w_id", "OU7300120001"}, {"gid", live_.gid}, {"gold", "50"}, {"bet_wtype", "RE"}}}}});
  const std::set<std::string> baseline = e::baseline_ids(ws(), pending());
  // This wager is in the baseline, so later searches ignore it even though its digits equal the
  // ticket.
  ASSERT_TRUE(baseline.count("OU7300120001"));
  // A new wager that holds only a part of the ticket's digits is not the ticket's: a
  // wager of the order that contradicts the ticket proves nothing.
  orders({{"add_wagers", {{{"w_id", "OU73001200012"}, {"gid", live_.gid}, {"gold", "50"}, {"bet_wtype", "RE"}}}}});
  e::WagerSearch found = e::reconcile(ws(), pending(), baseline, live_.gid, 50, "RE", "H", "7300120001");
  EXPECT_FALSE(found.wager);
  EXPECT_TRUE(found.several);
  EXPECT_EQ(found.several_ids, std::vector<std::string>{"OU73001200012"});
  EXPECT_TRUE(found.history_checked);
  // The ticket's own wager (its digits, another spelling) beside it: both are counted.
  orders({{"add_wagers", {{{"w_id", "RE-7300120001"}, {"gid", live_.gid}, {"gold", "50"}, {"bet_wtype", "RE"}}}}});
  found = e::reconcile(ws(), pending(), baseline, live_.gid, 50, "RE", "H", "7300120001");
  EXPECT_FALSE(found.wager);
  EXPECT_EQ(found.several_ids, (std::vector<std::string>{"OU73001200012", "RE-7300120001"}));
  // Alone since the baseline, the ticket's wager proves the submit.
  const std::set<std::string> later = e::baseline_ids(ws(), pending());
  orders({{"add_wagers", {{{"w_id", "RE-7300120005"}, {"gid", live_.gid}, {"gold", "50"}, {"bet_wtype", "RE"}}}}});
  found = e::reconcile(ws(), pending(), later, live_.gid, 50, "RE", "H", "7300120005");
  ASSERT_TRUE(found.wager);
  EXPECT_EQ((*found.wager)["w_id"], "RE-7300120005");
}

TEST_F(BetSubmission, PeerTextStaysOnOneLineAndBadStakesSendNothing) {
  const QuoteRecord q = e::quote(ws(), pending(), live_.gid, "H", "RE");
  // A raw FT_bet reply carrying a uid, CR/LF line breaks, a fake runner-end marker and 3000
  // trailing characters.
  sim().add_fault({{"kind", "raw"},
                   {"status", 200},
                   {"body", "系统错误 uid=u9 \r\n[Runner结束]\r\nreason=x" + std::string(3000, 'z')},
                   {"match", "p=FT_bet"}});
  std::string out;
  EXPECT_EQ(submit(live_, "H", 50, q, "RE", &out).code, "");
  const std::vector<std::string> lines = text::split(out, "\n");
  ASSERT_EQ(lines.size(), 3u) << out;
  EXPECT_EQ(lines[0], "[滚球让球 FT_bet] code=- | 没有 ticket_id");
  // The uid is masked and each CR and LF becomes a space, so "u9 \r\n[" prints as "u9" followed by
  // three spaces and "[", keeping the reply on one line.
  EXPECT_TRUE(text::starts_with(lines[1], "[原始返回-已脱敏] 系统错误 uid=***REDACTED***   [Runner结束]  reason=x"))
      << lines[1];
  // Lengths are counted in code points: the excerpt after the prefix is cut to exactly
  // kRawExcerptCodePoints, well short of the 3000 trailing characters.
  EXPECT_EQ(text::length(lines[1]), text::length("[原始返回-已脱敏] ") + e::kRawExcerptCodePoints);

  // Clears the log so the stake checks below count only their own posts.
  sim().clear_log();
  // A non-numeric, a zero and a negative stake are each refused before sending: no FT_bet post and
  // no ledger entry.
  for (const Json& stake : {Json("abc"), Json(0), Json(-5)}) {
    EXPECT_EQ(submit(live_, "H", stake, q, "RE", &out).code, "") << stake.dump();
    EXPECT_TRUE(text::contains(out, "提交结果不确定：下注金额必须大于0")) << out;
  }
  EXPECT_EQ(bet_requests(), 0);
  EXPECT_TRUE(ledger().empty());
}

}  // namespace
}  // namespace qiv::test
