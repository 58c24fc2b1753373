// kill -9 at each step of a split order: a driver program (what the runner does with a
// winner: settle attempts in flight, claim the group, execute) runs a 100 order at
// limits 10-40 against the site simulator through the test's browser; the simulator
// holds one request of the second split until released, the test kills the driver
// while it waits there, then starts a fresh driver. Whatever the step, the site's
// ledger holds exactly the bets the state accounts for (at most one more for a locked
// attempt), nothing is bet twice, and an attempt left on disk is settled from today's
// wagers before anything else is sent.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/site_operations.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_arbitration.hpp"
#include "qiv_rule_runner_v3_5_auto/event_ledger.hpp"
#include "support/child_program.hpp"
#include "support/engine_layout.hpp"
#include "support/site_page.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace b = qiv_rule_runner_v3_3;
using namespace std::chrono_literals;

class SplitCrash : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = std::make_unique<SiteBrowser>();
    auto ws = site_->connect_page(0.2);
    qiv_single_bet_test_v1_5::PendingEventQueue pending;
    qiv_single_bet_test_v1_5::cdp_call(*ws, "Network.enable", Json::object(), &pending);
    ASSERT_TRUE(learn_site_session(*ws, pending, 30s));
    for (const b::GameRecord& g : b::fetch_live_games_direct(*ws, &pending))
      if (g.handicap_magnitude && g.total_value) {
        gid_ = g.gid;
        break;
      }
    page_ws_ = site_->page_target().value("webSocketDebuggerUrl", "");
  }
  static void TearDownTestSuite() { site_.reset(); }

  void SetUp() override {
    ASSERT_FALSE(gid_.empty());
    settle_holds();
    sim().control_post("/state", Json{{"orders", {{"reset", true}, {"gold_gmin", "10"}, {"gold_gmax", "40"}}}});
    std::filesystem::remove(b::STATE_PATH());
    rule_ = valid_rule("crash_" + std::to_string(++serial_), "handicap", "H", Json{{"stake", 100}});
    write_rules(Json::array({rule_}));
    key_ = e::split_event_key(rule_, Json(gid_));
  }
  void TearDown() override { settle_holds(); }

  SimProcess& sim() { return site_->sim(); }

  // Releases every hold and waits until no request waits in one any more.
  void settle_holds() {
    sim().control_post("/faults/clear");
    for (int i = 0; i < 200 && waiting(); ++i) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(300ms);
  }
  bool waiting(const std::string& name = {}) {
    const Json holds = sim().control_get("/holds");
    for (auto it = holds.begin(); it != holds.end(); ++it)
      if ((name.empty() || it.key() == name) && it.value().value("waiting", 0) > 0) return true;
    return false;
  }

  std::unique_ptr<ChildProgram> start_driver() {
    return std::make_unique<ChildProgram>(SPLIT_CRASH_DRIVER,
                                          std::map<std::string, std::optional<std::string>>{
                                              {"SPLIT_DRIVER_PAGE_WS", page_ws_},
                                              {"SPLIT_DRIVER_RULES", engine_rules_path().string()},
                                              {"SPLIT_DRIVER_STATE", b::STATE_PATH().string()},
                                              {"SPLIT_DRIVER_RULE_ID", rule_.value("id", "")},
                                              {"SPLIT_DRIVER_GID", gid_}});
  }
  // A driver run to its end; its standard output.
  std::string run_driver() {
    auto driver = start_driver();
    const auto status = driver->wait(120s);
    EXPECT_EQ(status, std::optional<int>(0)) << driver->out() << driver->err();
    EXPECT_TRUE(text::contains(driver->out(), "[driver] done") || text::contains(driver->out(), "claim refused"))
        << driver->out();
    return driver->out();
  }
  // A driver killed (SIGKILL) once a request waits in the hold "h".
  void run_driver_until_held() {
    auto driver = start_driver();
    bool held = false;
    for (int i = 0; i < 1200 && !held; ++i) {
      held = waiting("h");
      if (!held && driver->wait(50ms)) break;  // ended without reaching the hold
    }
    driver->signal(SIGKILL);
    EXPECT_EQ(driver->wait(10s), std::optional<int>(128 + SIGKILL));
    ASSERT_TRUE(held) << driver->out() << driver->err();
  }
  void release() { sim().control_post("/holds/release", Json{{"name", "h"}}); }

  Json ledger() { return sim().control_get("/state")["orders"]["ledger"]; }
  // Waits until the site's ledger holds `n` bets (a released request is still on its way).
  void await_ledger(std::size_t n) {
    for (int i = 0; i < 200 && ledger().size() < n; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(ledger().size(), n);
  }
  Json event() {
    const Json state = b::load_state(b::STATE_PATH());
    return state.value("events", Json::object()).value(key_, Json::object());
  }
  Json group_lock() {
    const Json state = b::load_state(b::STATE_PATH());
    const Json locks = state.value("cross_rule_locks", Json::object());
    return locks.value(e::cross_rule_group_key(gid_, rule_), Json());
  }
  std::vector<std::string> site_requests() {
    std::vector<std::string> kinds;
    for (const Json& r : sim().requests()) {
      const std::string p = r["form"].value("p", "");
      if (p == "FT_order_view" || p == "FT_bet" || p == "get_today_wagers") kinds.push_back(p);
    }
    return kinds;
  }

  // The ledger and the event agree: every confirmed ticket is one bet on the site, the
  // confirmed amount is their stakes, and the only other bet (at most one) is the
  // locked event's pending attempt.
  void expect_ledger_accounted() {
    Json ev = event();
    const Json placed = ledger();
    std::set<std::string> confirmed;
    for (const Json& id : ev.value("confirmed_ticket_ids", Json::array())) confirmed.insert(id.get<std::string>());
    double confirmed_stakes = 0;
    std::vector<Json> others;
    std::set<std::string> seen;
    for (const Json& w : placed) {
      const std::string ticket = w["ticket_id"];
      EXPECT_TRUE(seen.insert(ticket).second) << "ticket booked twice: " << ticket;
      if (confirmed.count(ticket)) {
        confirmed_stakes += std::stod(w["gold"].get<std::string>());
      } else {
        others.push_back(w);
      }
    }
    EXPECT_EQ(seen.size() - others.size(), confirmed.size()) << placed.dump() << ev.dump();
    EXPECT_DOUBLE_EQ(ev.value("confirmed_filled_amount", Json(0)).get<double>(), confirmed_stakes) << ev.dump();
    if (ev["status"] == "LOCKED_AMBIGUOUS") {
      ASSERT_LE(others.size(), 1u) << placed.dump();
      if (!others.empty()) EXPECT_EQ(others[0]["gold"], ev["pending_attempt"]["amount"].dump());
    } else {
      EXPECT_TRUE(others.empty()) << placed.dump() << ev.dump();
    }
  }

  static inline std::unique_ptr<SiteBrowser> site_;
  static inline std::string gid_, page_ws_;
  static inline int serial_ = 0;
  Json rule_;
  std::string key_;
};

// A bet request held: before the site saw it, after it booked the bet, or the site's
// refusal held; the test kills the driver while it waits for the reply.
TEST_F(SplitCrash, KilledWhileTheBetIsInFlight) {
  const Json hold_second_bet = Json::array({Json{{"match", "p=FT_bet"}, {"kind", "hold"}, {"name", "h"}, {"skip", 1}}});
  struct Case {
    const char* name;
    Json faults;
    Json outcomes;
    bool release_before_restart;
    const char* status;
    std::size_t placed;
    bool recovered;
  } cases[] = {
      {"held before the site, released before the restart", hold_second_bet, Json::array(), true, "FILLED", 3, true},
      {"held before the site, released after the restart", hold_second_bet, Json::array(), false, "LOCKED_AMBIGUOUS",
       2, false},
      {"booked, reply held", Json::array(),
       Json::array({Json{{"kind", "ticket"}}, Json{{"kind", "hold"}, {"name", "h"}, {"placed", true}}}), true,
       "FILLED", 3, true},
      {"refused, reply held", Json::array(),
       Json::array({Json{{"kind", "ticket"}}, Json{{"kind", "hold"}, {"name", "h"}, {"placed", false}}}), false,
       "LOCKED_AMBIGUOUS", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (!c.faults.empty()) sim().control_post("/faults", Json{{"faults", c.faults}});
    if (!c.outcomes.empty()) sim().control_post("/state", Json{{"orders", {{"bet_outcomes", c.outcomes}}}});
    run_driver_until_held();
    // On disk: the first split proven, the second written ahead.
    Json at_kill = event();
    EXPECT_EQ(at_kill["status"], "ATTEMPTING") << at_kill.dump();
    EXPECT_EQ(at_kill["confirmed_filled_amount"], 40);
    EXPECT_EQ(at_kill["pending_attempt"]["amount"], 40);
    if (c.release_before_restart) {
      release();
      if (c.recovered) await_ledger(2);
    }
    sim().clear_log();
    const std::string out = run_driver();
    EXPECT_TRUE(text::contains(out, "[driver] recovered=1")) << out;
    // Nothing is bet before the attempt on disk is settled from today's wagers.
    const std::vector<std::string> kinds = site_requests();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), "get_today_wagers") << out;
    if (c.recovered) {
      const Json second = ledger()[1];
      EXPECT_TRUE(text::contains(out, "[崩溃恢复核对] 已确认今日注单=" + second["w_id"].get<std::string>() +
                                          "，不会重复提交该笔。"))
          << out;
    }
    if (!c.release_before_restart) {
      release();
      await_ledger(c.placed);
    }
    Json ev = event();
    EXPECT_EQ(ev["status"], c.status) << out;
    EXPECT_EQ(ledger().size(), c.placed) << out;
    expect_ledger_accounted();
    if (ev["status"] == "LOCKED_AMBIGUOUS") {
      EXPECT_TRUE(ev["pending_attempt"].is_object());
      // Never sent again automatically, and the group stays with its owner.
      sim().clear_log();
      run_driver();
      const std::vector<std::string> again = site_requests();
      EXPECT_EQ(std::count(again.begin(), again.end(), "FT_bet"), 0);
      EXPECT_TRUE(group_lock().is_object());
    } else {
      EXPECT_TRUE(group_lock().is_null()) << "the finished order keeps its group lock";
    }
  }
}

// The reads around a bet held: the baseline before the attempt is written, the proof
// after a receipt (the receipt is kept on the attempt; the fill waits for the count of
// today's wagers), the proof after a reply without one (before the fill is on disk), and
// the next split's quote.
TEST_F(SplitCrash, KilledWhileReadingAroundTheBet) {
  auto hold = [](const char* match, int skip) {
    return Json::array({Json{{"match", match}, {"kind", "hold"}, {"name", "h"}, {"skip", skip}}});
  };
  struct Case {
    const char* name;
    Json faults;
    Json outcomes;
    const char* status_at_kill;
    int confirmed_at_kill;
    bool recovered;
  } cases[] = {
      // Reads of today's wagers: 1 baseline, 2 proof of split 1, 3 baseline of split 2, 4 its proof.
      {"baseline", hold("p=get_today_wagers", 2), Json::array(), "PARTIALLY_FILLED", 40, false},
      {"proof after a receipt", hold("p=get_today_wagers", 3), Json::array(), "ATTEMPTING", 40, true},
      {"proof without a receipt", hold("p=get_today_wagers", 3),
       Json::array({Json{{"kind", "ticket"}}, Json{{"kind", "code"}, {"code", "560"}, {"placed", true}}}),
       "ATTEMPTING", 40, true},
      {"next split's quote", hold("p=FT_order_view", 1), Json::array(), "PARTIALLY_FILLED", 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sim().control_post("/faults", Json{{"faults", c.faults}});
    if (!c.outcomes.empty()) sim().control_post("/state", Json{{"orders", {{"bet_outcomes", c.outcomes}}}});
    run_driver_until_held();
    Json at_kill = event();
    EXPECT_EQ(at_kill["status"], c.status_at_kill) << at_kill.dump();
    EXPECT_EQ(at_kill["confirmed_filled_amount"], c.confirmed_at_kill);
    if (std::string(c.status_at_kill) == "ATTEMPTING" && c.outcomes.empty())
      EXPECT_FALSE(at_kill["pending_attempt"]["ticket_id"].get<std::string>().empty()) << at_kill.dump();
    release();
    sim().clear_log();
    const std::string out = run_driver();
    if (c.recovered) {
      EXPECT_TRUE(text::contains(out, "[崩溃恢复核对] 已确认今日注单=" + ledger()[1]["w_id"].get<std::string>() +
                                          "，不会重复提交该笔。"))
          << out;
      EXPECT_EQ(site_requests().front(), "get_today_wagers");
    }
    Json ev = event();
    EXPECT_EQ(ev["status"], "FILLED") << out;
    EXPECT_EQ(ev["confirmed_filled_amount"], 100);
    const Json placed = ledger();
    ASSERT_EQ(placed.size(), 3u) << out;
    EXPECT_EQ(placed[0]["gold"], "40");
    EXPECT_EQ(placed[1]["gold"], "40");
    EXPECT_EQ(placed[2]["gold"], "20");
    expect_ledger_accounted();
    EXPECT_TRUE(group_lock().is_null());
  }
}

// Killed again while the fresh driver settles the attempt: the third driver still
// proves the booked bet once and finishes the order.
TEST_F(SplitCrash, KilledAgainWhileSettlingTheAttempt) {
  sim().control_post("/state", Json{{"orders", {{"bet_outcomes", Json::array({Json{{"kind", "ticket"}},
                                                                              Json{{"kind", "hold"},
                                                                                   {"name", "h"},
                                                                                   {"placed", true}}})}}}});
  run_driver_until_held();
  release();
  sim().control_post("/faults/clear");
  sim().control_post("/faults", Json{{"faults", Json::array({Json{
                                                   {"match", "p=get_today_wagers"}, {"kind", "hold"}, {"name", "h"}}})}});
  sim().clear_log();
  run_driver_until_held();
  const std::vector<std::string> first = site_requests();
  EXPECT_EQ(std::count(first.begin(), first.end(), "FT_bet"), 0);
  EXPECT_EQ(event()["status"], "ATTEMPTING");
  release();
  const std::string out = run_driver();
  EXPECT_TRUE(text::contains(out, "[崩溃恢复核对] 已确认今日注单=" + ledger()[1]["w_id"].get<std::string>() +
                                      "，不会重复提交该笔。"))
      << out;
  EXPECT_EQ(event()["status"], "FILLED") << out;
  ASSERT_EQ(ledger().size(), 3u);
  expect_ledger_accounted();
}

}  // namespace
}  // namespace qiv::test
