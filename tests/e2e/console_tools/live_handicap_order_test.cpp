// The older single-order path against the simulator's order desk: one FT_bet at most,
// written ahead to the state file, every outcome recorded, nothing written by a stop.
#include <gtest/gtest.h>

#include <sstream>

#include "console_ground.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_3/live_games.hpp"
#include "qiv_rule_runner_v3_3/live_handicap_order.hpp"
#include "qiv_rule_runner_v3_3/site_operations.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "util/hook_slot.hpp"
#include "util/json_bounded.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_3;
// State key for rule r1 on the simulator's single test game, in the same rule-colon-gid form that
// the runner writes.
const std::string kKey = std::string("r1:") + kGid;

// Fixture that calls the single-order path directly on the page's socket and pending queue, using
// a game record taken from a fresh live-list read.
class LiveHandicapOrder : public ConsoleToolGround {
 protected:
  // Runs the path for the rule on the game as the live list shows it; returns its lines.
  std::string execute(Json& state, const Json& rule = live_handicap_rule()) {
    // The live list is read on every call, so the game always carries the simulator's current
    // odds. find_game returns null when the id is missing, which fails the test and gives empty
    // output.
    const auto games = e::fetch_live_games(*page_->ws, &page_->pending);
    const e::GameRecord* game = e::find_game(games, Json(kGid));
    EXPECT_NE(game, nullptr);
    if (!game) return {};
    std::ostringstream out;
    // Everything the path prints to std::cout while the redirect is in scope becomes the returned
    // text.
    CoutRedirect redirect(out);
    e::execute_live_handicap(*page_->ws, &page_->pending, state, *game, rule);
    return out.str();
  }
  // The parse result is dereferenced without a check, so this must only be called once the state
  // file has been written.
  Json state_on_disk() { return *json::parse_bounded(read_all(state_path())); }
};

// With empty state the path quotes, submits once and finds the wager. The record on disk ends as
// submitted and carries both the written-ahead fields and the outcome fields.
TEST_F(LiveHandicapOrder, TicketThenWagerIsSubmitted) {
  Json state = e::new_state();
  const std::string out = execute(state);
  EXPECT_EQ(bets(), 1) << out;
  EXPECT_NE(out.find("[提交一次] 方向=主队 | 盘口=0.5 | 赔率=0.95 | 金额=50"), std::string::npos) << out;
  EXPECT_NE(out.find("[FT_bet] code=0 | ticket_id="), std::string::npos) << out;
  EXPECT_NE(out.find("[成功] 今日注单=OU"), std::string::npos) << out;
  EXPECT_NE(out.find("[状态] get_dangerous=N"), std::string::npos) << out;
  const Json event = state_on_disk()["events"][kKey];
  EXPECT_EQ(event["status"], "submitted");
  const std::string ticket = ledger()[0]["ticket_id"];
  EXPECT_EQ(event["ticket_id"], ticket);
  // In this simulator the wager id is the ticket id prefixed with OU.
  EXPECT_EQ(event["wager_id"], "OU" + ticket);
  EXPECT_EQ(event["code"], "0");
  // What was written ahead of the submit stays in the record.
  EXPECT_EQ(event["gid"], kGid);
  EXPECT_EQ(event["side"], "H");
  EXPECT_EQ(event["stake"], 50);
  EXPECT_EQ(event["spread"], "0.5");
  EXPECT_EQ(event["odds"], "0.95");
  // The in-memory state must equal the file, so every change the path makes reaches both.
  EXPECT_EQ(state["events"][kKey], event);

  // The pair is locked: the path refuses it from the record alone.
  const std::string again = execute(state);
  // The repeat call still counts one bet, so the lock stops it before any FT_bet is sent.
  EXPECT_NE(again.find("[已锁定]"), std::string::npos) << again;
  EXPECT_EQ(bets(), 1);
}

// The reply is dropped and nothing is placed. The path sends exactly one FT_bet, locks the pair as
// uncertain_locked with a no-retry reason, and the ledger stays empty.
TEST_F(LiveHandicapOrder, DroppedReplyWithNothingPlacedIsLockedAndNeverSentAgain) {
  orders({{"bet_outcomes", {{{"kind", "drop"}, {"placed", false}}}}});
  Json state = e::new_state();
  const std::string out = execute(state);
  EXPECT_EQ(bets(), 1) << out;
  EXPECT_NE(out.find("[FT_bet] 提交结果不确定："), std::string::npos) << out;
  EXPECT_EQ(count_of(out, "[结果不确定并已锁定] 没有 ticket_id，暂时也没有查到新注单。"), 1) << out;
  const Json event = state_on_disk()["events"][kKey];
  EXPECT_EQ(event["status"], "uncertain_locked");
  EXPECT_EQ(event["reason"], "首次提交结果无法确认；禁止自动重试");
  EXPECT_TRUE(ledger().empty());

  // A new run from the saved document sends nothing either.
  Json reloaded = e::load_state(state_path());
  execute(reloaded);
  EXPECT_EQ(bets(), 1);
}

// The 100000 delay keeps the wager out of today's list. After the ticket comes back the path reads
// wagers six more times, records ticket_returned and never submits again.
TEST_F(LiveHandicapOrder, TicketWhoseWagerNeverShowsStaysLocked) {
  orders({{"bet_outcomes", {{{"kind", "ticket"}, {"delay", 100000}}}}});
  Json state = e::new_state();
  const std::string out = execute(state);
  EXPECT_EQ(bets(), 1);
  EXPECT_NE(out.find("[已锁定] 服务器已返回 ticket_id；即使今日注单暂未显示，也绝不再次提交。"), std::string::npos) << out;
  EXPECT_EQ(state_on_disk()["events"][kKey]["status"], "ticket_returned");
  EXPECT_EQ(requests_of("get_today_wagers"), 1 + 6);  // baseline, then six reads
}

// Code 560 with the wager actually placed is settled from today's list: the status becomes
// submitted_found_history, and the ticket id and the code "560" are kept.
TEST_F(LiveHandicapOrder, Code560WithThePlacedWagerIsFoundInHistory) {
  orders({{"bet_outcomes", {{{"kind", "code"}, {"code", "560"}, {"placed", true}}}}});
  Json state = e::new_state();
  const std::string out = execute(state);
  EXPECT_EQ(bets(), 1);
  EXPECT_NE(out.find("[成功] 今日注单已经找到：OU"), std::string::npos) << out;
  const Json event = state_on_disk()["events"][kKey];
  EXPECT_EQ(event["status"], "submitted_found_history");
  EXPECT_EQ(event["ticket_id"], ledger()[0]["ticket_id"]);
  EXPECT_EQ(event["code"], "560");
}

// Every stop before the mark: no FT_bet and the state file byte for byte as it was.
TEST_F(LiveHandicapOrder, StopsBeforeTheMarkWriteNothing) {
  // `arrange` may change the simulator, the state or the rule. `line` is a substring the output
  // must contain. `throws` expects a filesystem_error from execute instead of output.
  struct Case {
    const char* name;
    std::function<void(LiveHandicapOrder&, Json& state, Json& rule)> arrange;
    std::string line;  // expected in the output
    bool throws = false;
  };
  const Case cases[] = {
      {"quote without limits", [](LiveHandicapOrder& t, Json&, Json&) { t.orders({{"quote_limits", false}}); },
       "[最终复核] 下注金额上下限无法解析，取消。"},
      {"quote with empty limits", [](LiveHandicapOrder& t, Json&, Json&) { t.orders({{"gold_gmin", ""}, {"gold_gmax", ""}}); },
       "[最终复核] 下注金额上下限无法解析，取消。"},
      {"stake of 0", [](LiveHandicapOrder&, Json&, Json& rule) { rule["stake"] = 0; }, "[最终复核] 下注金额必须大于 0"},
      {"stake above the maximum", [](LiveHandicapOrder&, Json&, Json& rule) { rule["stake"] = "6000"; },
       "[最终复核] 金额 6000 不在服务器允许范围 50～5000。"},
      {"existing event", [](LiveHandicapOrder&, Json& state, Json&) {
         // Saved to the default path, so the byte snapshot taken afterwards already contains this
         // record.
         state["events"][kKey] = Json{{"status", "attempting"}};
         e::save_state(state);
       },
       "[已锁定] 规则与比赛已有记录（状态=attempting）"},
      {"suspended game", [](LiveHandicapOrder& t, Json&, Json&) { t.orders({{"suspended", {kGid}}}); },
       "[最终复核] FT_order_view当前不可下注。"},
      {"odd quote reply", [](LiveHandicapOrder& t, Json&, Json&) {
         // A reply cut off mid-element cannot be parsed, so the quote step fails.
         t.fault({{"kind", "raw"}, {"match", "FT_order_view"}, {"body", "<serverresponse><ioratio>0.95"}});
       },
       "[最终复核] FT_order_view失败："},
      {"odds below the rule", [](LiveHandicapOrder&, Json&, Json& rule) {
         // The list shows home odds of 0.95, so a home_odds >= 1.2 condition fails on the
         // re-check.
         rule["conditions"].push_back(Json{{"field", "home_odds"}, {"op", ">=", }, {"value", 1.2}});
       },
       "[最终复核] NO_MATCH"},
      {"quoted odds below the rule", [](LiveHandicapOrder& t, Json&, Json& rule) {
         // The quote states 0.97 against a target_odds <= 0.95 condition: 0.97 > 0.95, so the
         // final re-check refuses.
         rule["conditions"].push_back(Json{{"field", "target_odds"}, {"op", "<="}, {"value", 0.95}});
         t.fault({{"kind", "raw"}, {"match", "FT_order_view"},
                  {"body", "<serverresponse><code>501</code><gold_gmin>50</gold_gmin><gold_gmax>5000</gold_gmax>"
                           "<ioratio>0.97</ioratio><spread>0.5</spread><strong>H</strong><fast_check>REH</fast_check>"
                           "</serverresponse>"}});
       },
       "[最终复核] 最新下单赔率 0.97 已不满足规则。"},
      {"wagers unreadable", [](LiveHandicapOrder& t, Json&, Json&) {
         // A 500 on today's wagers breaks the baseline read, which comes before the write-ahead
         // mark.
         t.fault({{"kind", "status"}, {"status", 500}, {"match", "get_today_wagers"}});
       },
       "[提交前] 今日注单无法读取："},
      {"state save fails", [](LiveHandicapOrder& t, Json&, Json&) {
         // A directory occupying the state.tmp path makes the write-ahead save throw, so neither
         // the mark nor the FT_bet happens.
         std::filesystem::create_directory(t.state_path().parent_path() / "state.tmp");
       },
       "", true},
  };
  // Each case starts from no faults, a reset order desk, a fresh saved state and no leftover
  // state.tmp directory from the previous case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim().control_post("/faults/clear");
    orders({{"reset", true}});
    std::filesystem::remove_all(dir_ / "state.tmp");
    Json state = e::new_state();
    e::save_state(state);
    Json rule = live_handicap_rule();
    c.arrange(*this, state, rule);
    // Taken after arrange, so a case that saves its own state is compared with that saved version.
    const std::string before = read_all(state_path());
    // Clearing the log makes bets() count only this case's requests.
    sim().clear_log();
    std::string out;
    if (c.throws) {
      EXPECT_THROW(out = execute(state, rule), std::filesystem::filesystem_error);
    } else {
      out = execute(state, rule);
      EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
    EXPECT_EQ(bets(), 0) << out;
    EXPECT_EQ(read_all(state_path()), before);
  }
}

TEST_F(LiveHandicapOrder, SessionLostBeforeTheMarkSendsNothing) {
  namespace b = qiv_single_bet_test_v1_5;
  // The real session is kept so it can be restored once the hooked run is over.
  const b::SiteSession session = b::site_session();
  Json state = e::new_state();
  e::save_state(state);
  const std::string before = read_all(state_path());
  // The data address is forgotten right after the baseline read (as after a page reload).
  ScopedHook<b::PageFetchFn> lose_session(
      b::page_fetch_slot(), [](platform::WebSocket& ws, b::PendingEventQueue* pending, const std::string& body, double t) {
        std::string reply = b::page_fetch_direct(ws, pending, body, t);
        if (body.find("p=get_today_wagers") != std::string::npos) {
          b::SiteSession lost = b::site_session();
          lost.transform_url.clear();
          b::set_site_session(lost);
        }
        return reply;
      });
  const std::string out = execute(state);
  // The session is restored before the checks, so a failing expectation cannot leave it broken for
  // later tests.
  b::set_site_session(session);
  EXPECT_NE(out.find("[提交前] 站点会话不完整，取消。"), std::string::npos) << out;
  EXPECT_EQ(bets(), 0);
  EXPECT_EQ(read_all(state_path()), before);
}

}  // namespace
}  // namespace qiv::test
