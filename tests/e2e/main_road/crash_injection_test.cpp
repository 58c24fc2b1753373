// kill -9 of the real runner at each request of an order: the site simulator holds
// one request (the quote, the bet before the site sees it, the bet's reply after the
// site booked it, a read of today's wagers, the next pass's game list), the test sends
// SIGKILL to QIV_PC_RUNNER while it waits there, releases the hold before or after the
// restart, and starts the runner again. Whatever the point: the site never books the
// order twice, every bet on the site is the state file's confirmed ticket or its one
// locked pending attempt, and the event ends settled ("FILLED") or locked.
//
// A short fixed set runs in CI. QIV_CRASH_RUNS=N (scripts/crash_injection.sh --runs N)
// runs N random kill points in MainRoadCrash.DISABLED_RandomKillPoints (left out of
// the suite) and prints the tally.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "support/child_program.hpp"
#include "support/main_road_ground.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kRunner = fs::path(QIV_BINARY_DIR) / "out" / "runner" / "QIV_PC_RUNNER";

struct KillPoint {
  const char* name;
  Json faults;    // simulator faults that hold the request
  Json outcomes;  // queued bet outcomes (the reply held after booking)
};

Json hold_fault(const char* match, int skip) {
  return Json::array({Json{{"match", match}, {"kind", "hold"}, {"name", "h"}, {"skip", skip}}});
}

const std::vector<KillPoint>& kill_points() {
  static const std::vector<KillPoint> points = {
      {"quote", hold_fault("p=FT_order_view", 0), Json::array()},
      {"bet before the site", hold_fault("p=FT_bet", 0), Json::array()},
      {"bet booked, reply held", Json::array(), Json::array({Json{{"kind", "hold"}, {"name", "h"}, {"placed", true}}})},
      {"bet refused, reply held", Json::array(),
       Json::array({Json{{"kind", "hold"}, {"name", "h"}, {"placed", false}}})},
      {"first wagers read", hold_fault("p=get_today_wagers", 0), Json::array()},
      {"second wagers read", hold_fault("p=get_today_wagers", 1), Json::array()},
      {"next pass's game list", hold_fault("p=get_game_list", 4), Json::array()},
  };
  return points;
}

// What one kill left, once the restarted runner settled it.
struct Outcome {
  bool reached = false;  // the runner waited in the hold when it was killed
  std::size_t bets = 0;
  bool repeated = false, unaccounted = false, unsettled = false;
  std::string detail;
};

class MainRoadCrash : public ::testing::Test {
 protected:
  bool waiting() {
    const Json holds = ground_.site().control_get("/holds");
    for (auto it = holds.begin(); it != holds.end(); ++it)
      if (it.value().value("waiting", 0) > 0) return true;
    return false;
  }
  void release() { ground_.site().control_post("/holds/release", Json{{"name", "h"}}); }

  Outcome run_once(const KillPoint& point, bool release_before_restart) {
    ground_.site().control_post("/faults/clear");
    ground_.site().control_post("/state", Json{{"orders", {{"reset", true}}}});
    fs::remove(ground_.account().state_path);
    if (!point.faults.empty()) ground_.site().control_post("/faults", Json{{"faults", point.faults}});
    if (!point.outcomes.empty()) ground_.site().control_post("/state", Json{{"orders", {{"bet_outcomes", point.outcomes}}}});

    Outcome o;
    {
      ChildProgram runner(kRunner, ground_.runner_env());
      const auto deadline = std::chrono::steady_clock::now() + 60s;
      while (!(o.reached = waiting()) && std::chrono::steady_clock::now() < deadline && !runner.wait(50ms)) {
      }
      runner.signal(SIGKILL);
      runner.wait(10s);
      if (!o.reached) o.detail = "never held: " + runner.out();
    }
    if (release_before_restart) release();
    ChildProgram again(kRunner, ground_.runner_env());
    if (!release_before_restart) {
      std::this_thread::sleep_for(8s);
      release();
    }
    // The restarted runner settles the event or locks it.
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    std::string status;
    while (std::chrono::steady_clock::now() < deadline) {
      status = ground_.state_event().value("status", "");
      if (status == "FILLED" || status == "LOCKED_AMBIGUOUS") break;
      std::this_thread::sleep_for(200ms);
    }
    std::this_thread::sleep_for(6s);  // one more pass: nothing more may be sent
    again.signal(SIGINT);
    again.wait(20s);
    const Json ev = ground_.state_event();
    status = ev.value("status", "");
    const Json ledger = ground_.ledger();
    o.bets = ledger.size();
    o.repeated = ledger.size() > 1;
    std::set<std::string> confirmed;
    for (const Json& id : ev.value("confirmed_ticket_ids", Json::array())) confirmed.insert(id.get<std::string>());
    std::size_t others = 0;
    for (const Json& w : ledger)
      if (!confirmed.count(w.value("ticket_id", ""))) ++others;
    o.unaccounted = status == "LOCKED_AMBIGUOUS" ? others > 1 : others > 0;
    o.unsettled = status != "FILLED" && status != "LOCKED_AMBIGUOUS";
    if (o.repeated || o.unaccounted || o.unsettled)
      o.detail += "status=" + status + " event=" + ev.dump() + " ledger=" + ledger.dump() + "\n" + again.out();
    return o;
  }

  void expect_sound(const Outcome& o) {
    EXPECT_TRUE(o.reached) << o.detail;
    EXPECT_FALSE(o.repeated) << o.detail;
    EXPECT_FALSE(o.unaccounted) << o.detail;
    EXPECT_FALSE(o.unsettled) << o.detail;
  }

  MainRoadGround ground_{66};
};

TEST_F(MainRoadCrash, KilledWhileTheBetIsInFlight) {
  for (std::size_t i : {1u, 2u}) {
    SCOPED_TRACE(kill_points()[i].name);
    expect_sound(run_once(kill_points()[i], i == 2));
  }
}

TEST_F(MainRoadCrash, KilledWhileReadingAroundTheBet) {
  for (std::size_t i : {0u, 4u}) {
    SCOPED_TRACE(kill_points()[i].name);
    expect_sound(run_once(kill_points()[i], true));
  }
}

TEST_F(MainRoadCrash, DISABLED_RandomKillPoints) {
  const char* runs_text = std::getenv("QIV_CRASH_RUNS");
  ASSERT_NE(runs_text, nullptr) << "QIV_CRASH_RUNS not set (scripts/crash_injection.sh --runs N)";
  const int runs = std::atoi(runs_text);
  std::mt19937 rng(std::random_device{}());
  int repeated = 0, unaccounted = 0, unsettled = 0, not_reached = 0, locked_pending = 0;
  std::size_t bets = 0;
  for (int i = 0; i < runs; ++i) {
    const KillPoint& point = kill_points()[rng() % kill_points().size()];
    const bool release_first = rng() % 2 == 0;
    const Outcome o = run_once(point, release_first);
    repeated += o.repeated;
    unaccounted += o.unaccounted;
    unsettled += o.unsettled;
    not_reached += !o.reached;
    locked_pending += ground_.state_event().value("status", "") == "LOCKED_AMBIGUOUS";
    bets += o.bets;
    std::cout << "[crash " << (i + 1) << "/" << runs << "] point=" << point.name
              << " release=" << (release_first ? "before" : "after") << " restart; bets=" << o.bets
              << " status=" << ground_.state_event().value("status", "") << (o.reached ? "" : " (not reached)")
              << std::endl;
    if (!o.detail.empty() && (o.repeated || o.unaccounted || o.unsettled)) std::cout << o.detail << std::endl;
  }
  std::cout << "tally: runs=" << runs << " repeated_orders=" << repeated << " unaccounted_bets=" << unaccounted
            << " unsettled_events=" << unsettled << " locked_events=" << locked_pending
            << " bets_on_site=" << bets << " kill_point_not_reached=" << not_reached << std::endl;
  EXPECT_EQ(repeated, 0);
  EXPECT_EQ(unaccounted, 0);
  EXPECT_EQ(unsettled, 0);
}

}  // namespace
}  // namespace qiv::test
