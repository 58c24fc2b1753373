// kill -9 of the real runner at each step of an order, under each answer of the site.
// Two kinds of kill point: the site simulator holds one request (the quote, the bet
// before the site sees it, the bet's reply after the site booked or refused it, a read
// of today's wagers, the next pass's game list) and the test sends SIGKILL to
// QIV_PC_RUNNER while it waits there; or the runner kills itself at one of its crash
// points (util/crash_point.hpp: "ATTEMPTING" written and the FT_bet not yet sent, the
// reply in and nothing of it written, between two proof reads, a state write whose
// temporary is on disk but not renamed). The site answers the bet as one outcome drawn
// from its table (a ticket; "560" booked or not; "555"; a reply dropped or reset after
// booking; the bet booked twice; a wager that shows only 12 s later). The runner is
// started again; whatever the point and the answer: no order is submitted again after
// the site booked one, every bet on the site is an id the state file records on the
// event (at most one more, the locked event's own attempt, when it was never seen), and
// the event ends settled ("FILLED") or locked.
//
// A short fixed set runs in CI. QIV_CRASH_RUNS=N (scripts/crash_injection.sh --runs N)
// runs N random combinations in MainRoadCrash.DISABLED_RandomKillPoints (left out of
// the suite), one line per run, and the tally.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child_program.hpp"
#include "support/main_road_ground.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kRunner = fs::path(QIV_BINARY_DIR) / "out" / "runner" / "QIV_PC_RUNNER";

// How the site answers the order's FT_bet.
struct SiteAnswer {
  const char* name;
  Json outcomes;    // queued bet outcomes (empty: an ordinary accepted bet)
  int resends = 0;  // FT_bet requests the browser itself may send again (a reset reply)
};

Json code_outcome(const char* code, bool placed, Json more = Json::object()) {
  more["kind"] = "code";
  more["code"] = code;
  more["placed"] = placed;
  return Json::array({more});
}

const std::vector<SiteAnswer>& site_answers() {
  static const std::vector<SiteAnswer> answers = {
      {"ticket", Json::array()},
      {"ticket, late wager", Json::array({Json{{"kind", "ticket"}, {"delay", 8}}})},
      {"560 booked", code_outcome("560", true)},
      {"560 not booked", code_outcome("560", false)},
      {"555", code_outcome("555", false)},
      {"555 booked, late wager", code_outcome("555", true, Json{{"delay", 12}})},
      {"copies", code_outcome("560", true, Json{{"copies", 2}})},
      {"drop", Json::array({Json{{"kind", "drop"}, {"placed", true}}})},
      {"reset", Json::array({Json{{"kind", "reset"}, {"placed", true}}}), 1},
  };
  return answers;
}

const SiteAnswer& answer(const std::string& name) {
  for (const SiteAnswer& a : site_answers())
    if (a.name == name) return a;
  throw std::invalid_argument("no site answer " + name);
}

struct KillPoint {
  const char* name;
  Json faults;              // simulator faults that hold a request
  Json outcomes;            // bet outcomes that hold the reply (the point is then its own answer)
  const char* crash_point;  // QIV_TEST_CRASH_POINT of the runner (nullptr: killed by the test)
  std::vector<std::string> answers;  // the answers under which the point is reached (empty: all)
};

Json hold_fault(const char* match, int skip) {
  return Json::array({Json{{"match", match}, {"kind", "hold"}, {"name", "h"}, {"skip", skip}}});
}

const std::vector<KillPoint>& kill_points() {
  static const std::vector<KillPoint> points = {
      {"quote", hold_fault("p=FT_order_view", 0), Json::array(), nullptr, {}},
      {"bet before the site", hold_fault("p=FT_bet", 0), Json::array(), nullptr, {}},
      {"bet booked, reply held", Json::array(), Json::array({Json{{"kind", "hold"}, {"name", "h"}, {"placed", true}}}),
       nullptr, {}},
      {"bet refused, reply held", Json::array(),
       Json::array({Json{{"kind", "hold"}, {"name", "h"}, {"placed", false}}}), nullptr, {}},
      {"first wagers read", hold_fault("p=get_today_wagers", 0), Json::array(), nullptr, {}},
      {"second wagers read", hold_fault("p=get_today_wagers", 1), Json::array(), nullptr, {}},
      {"next pass's game list", hold_fault("p=get_game_list", 4), Json::array(), nullptr, {}},
      {"attempt written, bet not sent", Json::array(), Json::array(), "bet_sending", {}},
      {"reply in, nothing written", Json::array(), Json::array(), "bet_replied", {}},
      {"between proof reads", Json::array(), Json::array(), "between_proof_reads",
       {"ticket, late wager", "560 not booked", "555", "555 booked, late wager"}},
      {"writing the attempt", Json::array(), Json::array(), "write_renaming~\"status\": \"ATTEMPTING\"", {}},
      {"writing the fill", Json::array(), Json::array(), "write_renaming~\"status\": \"FILLED\"",
       {"ticket", "ticket, late wager", "560 booked", "drop"}},
      {"writing the lock", Json::array(), Json::array(), "write_renaming~\"status\": \"LOCKED_AMBIGUOUS\"",
       {"560 not booked", "copies", "reset"}},
      {"writing the refusal", Json::array(), Json::array(), "write_renaming~\"status\": \"CONFIRMED_REJECTED\"",
       {"555", "555 booked, late wager"}},
  };
  return points;
}

const KillPoint& kill_point(const std::string& name) {
  for (const KillPoint& p : kill_points())
    if (p.name == name) return p;
  throw std::invalid_argument("no kill point " + name);
}

// What one kill left, once the restarted runner settled it.
struct Outcome {
  bool reached = false;  // the runner was killed at the point
  std::size_t bets = 0;
  std::string status;
  bool repeated = false, unaccounted = false, unsettled = false;
  std::string detail;
};

// Whether the runner submitted the order again after the site booked it: every booked
// wager belongs to the last FT_bet request before it, and a quote starts a new
// submission. More than one submission booked, or more requests booked than the site's
// own answer explains (a browser sends a reset request once more), is a repeated order.
bool repeated_order(const Json& requests, const Json& ledger, int resends) {
  struct Bet {
    double time;
    int submission;
  };
  std::vector<Bet> bets;
  int submission = 0;
  bool bet_since_quote = true;
  for (const Json& r : requests) {
    const std::string p = r["form"].value("p", "");
    if (p == "FT_order_view" && bet_since_quote) {
      ++submission;
      bet_since_quote = false;
    } else if (p == "FT_bet") {
      bets.push_back({r.value("time", 0.0), submission});
      bet_since_quote = true;
    }
  }
  std::set<std::size_t> booked_requests;
  std::set<int> booked_submissions;
  for (const Json& w : ledger) {
    const double placed = w.value("placed_at", 0.0);
    std::optional<std::size_t> by;
    for (std::size_t i = 0; i < bets.size(); ++i)
      if (bets[i].time <= placed) by = i;
    if (!by) continue;
    booked_requests.insert(*by);
    booked_submissions.insert(bets[*by].submission);
  }
  return booked_submissions.size() > 1 || booked_requests.size() > 1 + static_cast<std::size_t>(resends);
}

// Every id the event records as seen on the site (its baselines aside).
std::set<std::string> recorded_ids(const Json& ev) {
  std::set<std::string> ids;
  for (auto it = ev.begin(); it != ev.end(); ++it) {
    const std::string key = it.key();
    if (!it.value().is_array() || key.find("baseline") != std::string::npos) continue;
    if (key.size() < 4 || key.compare(key.size() - 4, 4, "_ids") != 0) continue;
    for (const Json& id : it.value())
      if (id.is_string()) ids.insert(id.get<std::string>());
  }
  return ids;
}

class MainRoadCrash : public ::testing::Test {
 protected:
  bool waiting() {
    const Json holds = ground_.site().control_get("/holds");
    for (auto it = holds.begin(); it != holds.end(); ++it)
      if (it.value().value("waiting", 0) > 0) return true;
    return false;
  }
  void release() { ground_.site().control_post("/holds/release", Json{{"name", "h"}}); }

  // The first runner until the kill point: true when it was killed there.
  bool run_to_the_point(const KillPoint& point, std::string& detail) {
    auto env = ground_.runner_env();
    if (point.crash_point) env["QIV_TEST_CRASH_POINT"] = point.crash_point;
    ChildProgram runner(kRunner, env);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool reached = false;
    if (point.crash_point) {
      std::optional<int> status;
      while (!(status = runner.wait(100ms)) && std::chrono::steady_clock::now() < deadline) {
      }
      reached = status == 128 + SIGKILL;
    } else {
      while (!(reached = waiting()) && std::chrono::steady_clock::now() < deadline && !runner.wait(50ms)) {
      }
    }
    runner.signal(SIGKILL);
    runner.wait(10s);
    if (!reached) detail = "never reached: " + runner.out();
    return reached;
  }

  Outcome run_once(const KillPoint& point, const SiteAnswer& site_answer, bool release_before_restart) {
    ground_.site().control_post("/faults/clear");
    ground_.site().control_post("/state", Json{{"orders", {{"reset", true}}}});
    ground_.site().clear_log();
    fs::remove(ground_.account().state_path);
    if (!point.faults.empty()) ground_.site().control_post("/faults", Json{{"faults", point.faults}});
    const Json& outcomes = point.outcomes.empty() ? site_answer.outcomes : point.outcomes;
    if (!outcomes.empty()) ground_.site().control_post("/state", Json{{"orders", {{"bet_outcomes", outcomes}}}});

    Outcome o;
    o.reached = run_to_the_point(point, o.detail);
    if (release_before_restart) release();
    ChildProgram again(kRunner, ground_.runner_env());
    if (!release_before_restart) {
      std::this_thread::sleep_for(8s);
      release();
    }
    // The restarted runner settles the event or locks it (a late wager shows after 12 s).
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      o.status = ground_.state_event().value("status", "");
      if (o.status == "FILLED" || o.status == "LOCKED_AMBIGUOUS") break;
      std::this_thread::sleep_for(200ms);
    }
    std::this_thread::sleep_for(8s);  // more passes: nothing more may be sent
    again.signal(SIGINT);
    again.wait(20s);
    const Json ev = ground_.state_event();
    o.status = ev.value("status", "");
    const Json ledger = ground_.ledger();
    o.bets = ledger.size();
    o.repeated = repeated_order(ground_.site().requests(), ledger, site_answer.resends);
    const std::set<std::string> recorded = recorded_ids(ev);
    std::size_t others = 0;
    for (const Json& w : ledger)
      if (!recorded.count(w.value("ticket_id", "")) && !recorded.count(w.value("w_id", ""))) ++others;
    o.unaccounted = o.status == "LOCKED_AMBIGUOUS" ? others > 1 : others > 0;
    o.unsettled = o.status != "FILLED" && o.status != "LOCKED_AMBIGUOUS";
    if (o.repeated || o.unaccounted || o.unsettled)
      o.detail += "status=" + o.status + " event=" + ev.dump() + " ledger=" + ledger.dump() + "\n" + again.out();
    return o;
  }

  void expect_sound(const Outcome& o) {
    EXPECT_TRUE(o.reached) << o.detail;
    EXPECT_FALSE(o.repeated) << o.detail;
    EXPECT_FALSE(o.unaccounted) << o.detail;
    EXPECT_FALSE(o.unsettled) << o.detail;
  }
  void expect_sound(const char* point, const char* site_answer, bool release_before_restart = true) {
    SCOPED_TRACE(std::string(point) + " / " + site_answer);
    expect_sound(run_once(kill_point(point), answer(site_answer), release_before_restart));
  }

  MainRoadGround ground_{66};
};

TEST_F(MainRoadCrash, KilledWhileTheBetIsInFlight) {
  expect_sound("bet before the site", "ticket");
  expect_sound("bet booked, reply held", "ticket", false);
}

TEST_F(MainRoadCrash, KilledWhileReadingAroundTheBet) {
  expect_sound("quote", "ticket");
  expect_sound("first wagers read", "ticket");
}

// The runner's own crash points, each once.
TEST_F(MainRoadCrash, KilledInsideTheRunner) {
  expect_sound("attempt written, bet not sent", "ticket");
  expect_sound("reply in, nothing written", "ticket");
  expect_sound("writing the attempt", "ticket");
  expect_sound("between proof reads", "560 not booked");
}

// The answers without a ticket, each at a point where it matters.
TEST_F(MainRoadCrash, KilledAfterAnAnswerWithoutATicket) {
  expect_sound("reply in, nothing written", "drop");
  expect_sound("reply in, nothing written", "copies");
  expect_sound("writing the fill", "560 booked");
  expect_sound("second wagers read", "reset");
  expect_sound("between proof reads", "555 booked, late wager");
}

TEST_F(MainRoadCrash, DISABLED_RandomKillPoints) {
  const char* runs_text = std::getenv("QIV_CRASH_RUNS");
  ASSERT_NE(runs_text, nullptr) << "QIV_CRASH_RUNS not set (scripts/crash_injection.sh --runs N)";
  const int runs = std::atoi(runs_text);
  const char* seed_text = std::getenv("QIV_CRASH_SEED");
  const unsigned seed = seed_text ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10)) : std::random_device{}();
  std::cout << "[crash] seed=" << seed << std::endl;
  std::mt19937 rng(seed);
  int repeated = 0, unaccounted = 0, unsettled = 0, not_reached = 0, locked = 0;
  std::size_t bets = 0;
  for (int i = 0; i < runs; ++i) {
    const KillPoint& point = kill_points()[rng() % kill_points().size()];
    const SiteAnswer* site_answer = &site_answers()[0];
    if (point.outcomes.empty()) {
      site_answer = point.answers.empty() ? &site_answers()[rng() % site_answers().size()]
                                          : &answer(point.answers[rng() % point.answers.size()]);
    }
    const bool release_first = rng() % 2 == 0;
    const Outcome o = run_once(point, *site_answer, release_first);
    repeated += o.repeated;
    unaccounted += o.unaccounted;
    unsettled += o.unsettled;
    not_reached += !o.reached;
    locked += o.status == "LOCKED_AMBIGUOUS";
    bets += o.bets;
    // One line per run; scripts/crash_injection.sh sums these lines into its tally.
    std::cout << "[crash " << (i + 1) << "/" << runs << "] point=\"" << point.name << "\" answer=\""
              << (point.outcomes.empty() ? site_answer->name : "held reply") << "\" release="
              << (release_first ? "before" : "after") << " bets=" << o.bets << " status=" << o.status
              << " repeated=" << o.repeated << " unaccounted=" << o.unaccounted << " unsettled=" << o.unsettled
              << " reached=" << o.reached << std::endl;
    if (!o.detail.empty() && (o.repeated || o.unaccounted || o.unsettled)) std::cout << o.detail << std::endl;
  }
  std::cout << "tally: runs=" << runs << " repeated_orders=" << repeated << " unaccounted_bets=" << unaccounted
            << " unsettled_events=" << unsettled << " locked_events=" << locked << " bets_on_site=" << bets
            << " kill_point_not_reached=" << not_reached << std::endl;
  EXPECT_EQ(repeated, 0);
  EXPECT_EQ(unaccounted, 0);
  EXPECT_EQ(unsettled, 0);
}

}  // namespace
}  // namespace qiv::test
