// The built QIV_PC_RUNNER through a lost site session, unattended: the site logs out
// under a running AUTO (with and without a bet in flight), and a start finds a bet
// left in flight by a crash. The site's login screen logs in by script with the saved
// credentials; the control program stand-in keeps its browser recovery flag set.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "bet_left_in_flight.hpp"
#include "support/app_window_standin.hpp"
#include "support/engine_layout.hpp"
#include "support/runner_on_site.hpp"
#include "util/json_file.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {

using namespace std::chrono_literals;

class RunnerSessionRecovery : public RunnerOnSiteTest {
 protected:
  static void write_runner_rules(const Json& rules) {
    write_all(qiv_app_paths::RULES_PATH(), json::dump(Json{{"version", "3.3"}, {"rules", rules}}));
  }
  static Json runner_state() { return qiv_rule_runner_v3_3::load_state(qiv_app_paths::STATE_PATH()); }

  // Starts the runner and waits until it goes on with AUTO for the first time.
  std::unique_ptr<ChildProgram> start_until_auto() {
    auto runner = start_runner();
    const bool running = eventually_true([&] { return text::contains(runner->out(), "继续AUTO"); }, 150s);
    EXPECT_TRUE(running) << runner->out() << runner->err();
    return runner;
  }
  static std::string stop(ChildProgram& runner) {
    runner.signal(SIGINT);
    runner.wait(30s);
    return runner.out();
  }
  static std::vector<Json> requests_where(SimProcess& site, const std::function<bool(const Json&)>& keep) {
    std::vector<Json> kept;
    for (const Json& r : site.requests())
      if (keep(r)) kept.push_back(r);
    return kept;
  }
  static bool is_login_post(const Json& r) {
    return r.value("method", "") == "POST" && text::ends_with(r.value("path", ""), "/transform_nl.php");
  }
  static bool is_op(const Json& r, const std::string& op) { return r["form"].value("p", "") == op; }
};

TEST_F(RunnerSessionRecovery, SiteLogsOutMidRunAndTheRunnerLogsInOnceAndReadsOn) {
  // A live rule that reads the market every pass and never bets.
  write_runner_rules(Json::array(
      {valid_rule("watch", "handicap", "H",
                  Json{{"conditions", Json::array({Json{{"field", "minute"}, {"op", ">="}, {"value", 500}}})}})}));
  AppWindowStandin standin(Json{{"session_watch", true}, {"login_page", script_login()}});
  SimProcess& site = standin.site().sim();
  RecoveryFlagKeeper flag;
  auto runner = start_until_auto();
  ASSERT_FALSE(HasFailure());
  const std::string old_uid = site.control_get("/state").value("uid", "");
  ASSERT_TRUE(eventually_true(
      [&] {
        return !requests_where(site, [&](const Json& r) { return is_op(r, "get_game_list"); }).empty();
      },
      60s));
  const std::size_t before = runner->out().size();
  site.clear_log();
  site.control_post("/state", Json{{"logged_in", false}});

  const bool resumed = eventually_true(
      [&] { return runner->out().find("[PC恢复] ✅ 会话恢复，继续AUTO。", before) != std::string::npos; }, 180s);
  const std::string new_uid = site.control_get("/state").value("uid", "");
  auto reads_with_new_uid = [&] {
    return requests_where(site, [&](const Json& r) {
             return is_op(r, "get_game_list") && r["form"].value("uid", "") == new_uid;
           }).size() >= 2;
  };
  const bool reads_go_on = resumed && eventually_true(reads_with_new_uid, 60s);
  const std::string out = stop(*runner);
  ASSERT_TRUE(resumed) << out << runner->err();
  const std::string after = out.substr(before);
  const std::size_t noticed = after.find("[PC状态] 检测到网页登录已退出，暂停AUTO并进入恢复。");
  const std::size_t back = after.find("[PC恢复] ✅ 会话恢复，继续AUTO。");
  ASSERT_NE(noticed, std::string::npos) << out;
  EXPECT_LT(noticed, back) << out;
  EXPECT_EQ(requests_where(site, is_login_post).size(), 1u) << out;
  EXPECT_NE(new_uid, old_uid);
  EXPECT_TRUE(reads_go_on) << out;
}

TEST_F(RunnerSessionRecovery, BetAcceptedWhileTheSessionEndsIsBookedOnceAndNeverSentAgain) {
  // Bets whose order requests should not split: one request per event.
  AppWindowStandin standin(Json{{"orders", {{"reset", true}, {"gold_gmin", "10"}, {"gold_gmax", "1000"}}},
                                {"session_watch", true},
                                {"login_page", script_login()},
                                {"session_loss", {{"after_bets", 1}}}});
  SimProcess& site = standin.site().sim();
  write_runner_rules(Json::array({valid_rule("bet", "handicap", "H", Json{{"stake", 50}})}));
  RecoveryFlagKeeper flag;
  auto runner = start_runner();
  // The first bet is booked, its reply lost and the site logged out; then the runner
  // recovers its session.
  const bool recovered = eventually_true(
      [&] {
        const std::string out = runner->out();
        const std::size_t noticed = out.find("检测到网页登录已退出");
        return noticed != std::string::npos && out.find("继续AUTO", noticed) != std::string::npos;
      },
      240s);
  std::this_thread::sleep_for(5s);  // some passes after the recovery
  const std::string out = stop(*runner);
  ASSERT_TRUE(recovered) << out << runner->err();

  const Json ledger = site.control_get("/state")["orders"]["ledger"];
  ASSERT_FALSE(ledger.empty()) << out;
  const std::string gid = ledger[0].value("gid", "");
  std::size_t booked = 0;
  for (const Json& w : ledger) booked += w.value("gid", "") == gid;
  EXPECT_EQ(booked, 1u) << ledger.dump();
  const auto bets = requests_where(site, [&](const Json& r) { return is_op(r, "FT_bet") && r["form"].value("gid", "") == gid; });
  EXPECT_EQ(bets.size(), 1u) << out;
  const Json events = runner_state().value("events", Json::object());
  std::size_t found = 0;
  for (auto it = events.begin(); it != events.end(); ++it) {
    if (it.value().value("gid", "") != gid) continue;
    ++found;
    const std::string status = it.value().value("status", "");
    EXPECT_TRUE(status == "FILLED" || status == "LOCKED_AMBIGUOUS") << it.value().dump();
  }
  EXPECT_EQ(found, 1u) << events.dump();
}

TEST_F(RunnerSessionRecovery, StartSettlesABetLeftInFlightFromTodaysWagers) {
  const std::string gid = "4100000";  // the simulator's first live game
  const std::string key = bet_left_in_flight_key(gid);
  Json state = qiv_rule_runner_v3_3::new_state();
  mark_bet_left_in_flight(state, gid, Json::array());
  qiv_rule_runner_v3_3::save_state(state, qiv_app_paths::STATE_PATH());
  AppWindowStandin standin(Json{{"session_watch", true},
                                {"login_page", script_login()},
                                {"orders", {{"reset", true}, {"add_wagers", Json::array({booked_wager(gid)})}}}});
  SimProcess& site = standin.site().sim();
  RecoveryFlagKeeper flag;
  auto runner = start_until_auto();
  const std::string out = stop(*runner);
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(text::contains(out, "[崩溃恢复核对] 已处理 1 条提交中断记录。")) << out;
  const Json event = runner_state()["events"][key];
  EXPECT_EQ(event.value("status", ""), "FILLED") << event.dump();
  EXPECT_EQ(event.value("code", ""), "RECOVERED_FROM_TODAY_WAGERS") << event.dump();
  EXPECT_TRUE(requests_where(site, [&](const Json& r) { return is_op(r, "FT_bet"); }).empty()) << out;
  EXPECT_EQ(site.control_get("/state")["orders"]["ledger"].size(), 1u);  // the seeded wager alone
}

}  // namespace
}  // namespace qiv::test
