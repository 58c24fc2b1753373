// Recovery on a real page. Failed market reads: the site answers the runner's live reads
// with HTTP 500 while the page stays logged in; read-only retries, then the data channel
// is rebuilt on a new socket and proven by two real game lists; a site that answers with
// its logged-out reply under a still shown shell never proves the channel. The
// orchestrator: a bet left in flight by a crash is settled from today's wagers before
// AUTO goes on, and nothing is sent again.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/loop_routing.hpp"
#include "qiv_pc_mobile_runner/page_connection.hpp"
#include "qiv_pc_mobile_runner/recovery/data_channel.hpp"
#include "qiv_pc_mobile_runner/recovery/orchestrator.hpp"
#include "qiv_rule_runner_v3_3/site_operations.hpp"
#include "qiv_rule_runner_v3_5_auto/attempt_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/bet_submission.hpp"
#include "qiv_rule_runner_v3_5_auto/split_progress.hpp"
#include "qiv_pc_mobile_runner/recovery/recovery_slots.hpp"
#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "bet_left_in_flight.hpp"
#include "support/app_window_standin.hpp"
#include "support/site_page.hpp"
#include "support/target_binding_test.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

struct StopRecovery {};

// The system clock whose pauses end the test's recovery once `stop` says so (asked on
// the recovery's own thread, before each pause).
class StoppableClock final : public Clock {
 public:
  std::function<bool()> stop;
  SystemTime now() const override { return real_.now(); }
  SteadyTime monotonic() const override { return real_.monotonic(); }
  void sleep_for(std::chrono::milliseconds d) override {
    if (stop && stop()) throw StopRecovery{};
    real_.sleep_for(d);
  }

 private:
  SystemClock real_;
};

class RecoveryOnChromium : public TargetBindingTest {
 protected:
  void SetUp() override {
    TargetBindingTest::SetUp();
    r::reset_runner_slots();
    r::reset_recovery_slots();
    // What the engine's loading installs in the runner.
    r::recovery_slots().reconcile_incomplete_attempts.set(qiv_rule_runner_v3_5_auto::reconcile_incomplete_attempts_direct);
    previous_clock_ = set_default_clock(clock_);
  }
  void TearDown() override {
    set_default_clock(previous_clock_);
    r::reset_recovery_slots();
    r::reset_runner_slots();
    TargetBindingTest::TearDown();
  }

  // The runner's page bound as the runner binds it, with the site session learned, then
  // showing the site's logged-in shell.
  static void bind_logged_in_page(AppWindowStandin& standin, r::PageSession& page) {
    testing::internal::CaptureStdout();
    page = r::connect_page();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(learn_site_session(*page.ws, page.pending, std::chrono::milliseconds(20000)));
    standin.site().sim().control_post("/state", Json{{"page_state", {{"screen", "shell"}}}});
    ASSERT_TRUE(open_and_wait(*page.ws, page.pending, standin.site().site_url() + "?view=shell"));
  }

  std::vector<std::string> lines_of(const std::string& out) {
    std::vector<std::string> lines;
    for (auto& l : text::split(out, "\n"))
      if (!l.empty()) lines.push_back(l);
    return lines;
  }

  std::shared_ptr<StoppableClock> clock_ = std::make_shared<StoppableClock>();
  std::shared_ptr<Clock> previous_clock_;
};

// The main loop's side: a live read, and the failure handling with the count in a row.
r::DataChannelOutcome read_once(r::PageSession& page, Json& state, int& failures, bool& read_ok) {
  try {
    r::runner_slots().fetch_live_games_with_raw.get()(*page.ws, &page.pending);
    read_ok = true;
    failures = 0;
    return {page, false};
  } catch (const std::exception& e) {
    read_ok = false;
    if (!r::pc_is_data_channel_error(e)) throw;
    return r::handle_pc_data_channel_failure(page, state, e, ++failures);
  }
}

TEST_F(RecoveryOnChromium, ThreeServerErrorsRebuildTheChannel) {
  AppWindowStandin standin;
  SimProcess& sim = standin.site().sim();
  r::PageSession page;
  ASSERT_NO_FATAL_FAILURE(bind_logged_in_page(standin, page));
  const std::string target = r::bound_target_id();
  const std::shared_ptr<r::PageSocket> first_socket = page.ws;

  Json faults = Json::array();
  for (int i = 0; i < 3; ++i)
    faults.push_back(Json{{"kind", "status"}, {"status", 500}, {"match", "get_game_list"}, {"body", "error"}});
  sim.control_post("/faults", Json{{"faults", faults}});

  Json state{{"events", Json::object()}};
  std::ostringstream out;
  auto* previous = std::cout.rdbuf(out.rdbuf());
  int failures = 0;
  bool read_ok = false;
  std::vector<bool> rebuilt;
  const auto started = std::chrono::steady_clock::now();
  // A channel that cannot be proven within two minutes ends the test.
  clock_->stop = [&] { return std::chrono::steady_clock::now() - started > std::chrono::seconds(120); };
  try {
    for (int pass = 0; pass < 4 && !read_ok; ++pass) {
      r::DataChannelOutcome outcome = read_once(page, state, failures, read_ok);
      if (!read_ok) rebuilt.push_back(outcome.recovered);
      page = outcome.session;
      if (outcome.recovered) failures = 0;
    }
  } catch (const StopRecovery&) {
    std::cout.rdbuf(previous);
    FAIL() << "the channel was not proven:\n" << out.str();
  } catch (...) {
    std::cout.rdbuf(previous);
    throw;
  }
  std::cout.rdbuf(previous);
  clock_->stop = nullptr;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto lines = lines_of(out.str());

  EXPECT_EQ(rebuilt, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(read_ok);
  EXPECT_GE(seconds, 5.0);  // the 2 s and 3 s pauses
  EXPECT_NE(page.ws, first_socket);
  EXPECT_FALSE(first_socket->is_open());
  const std::string failure = "[数据通道] 状态=DATA_CHANNEL_DEGRADED；第1次连续失败；分类=HTTP_ERROR；target=" + target +
                              "；网页状态=LOGGED_IN；request=True；response=True；HTTP=500";
  const std::vector<std::string> wanted = {
      failure,
      "[数据通道] 网页仍为LOGGED_IN；2秒后进行第2次只读重试，不提交登录。",
      "[数据通道] 网页仍为LOGGED_IN；3秒后进行第3次只读重试，不提交登录。",
      "[数据通道] 已核验V3 Chrome身份并重建当前target连接；target=相同；原因=连续3次页面数据读取失败。",
      "[数据通道] 只读盘口健康检查成功 1/2。",
      "[数据通道] 只读盘口健康检查成功 2/2。",
      "[数据通道] ✅ 连续两次健康检查成功；数据通道恢复，AUTO可继续。"};
  auto at = lines.begin();
  for (const auto& w : wanted) {
    at = std::find(at, lines.end(), w);
    EXPECT_NE(at, lines.end()) << "missing in order: " << w << "\n" << out.str();
    if (at == lines.end()) break;
  }
  EXPECT_EQ(out.str().find("[崩溃恢复核对]"), std::string::npos);
}

TEST_F(RecoveryOnChromium, LoggedOutRepliesUnderAShownShellNeverProveTheChannel) {
  AppWindowStandin standin;
  SimProcess& sim = standin.site().sim();
  r::PageSession page;
  ASSERT_NO_FATAL_FAILURE(bind_logged_in_page(standin, page));
  // The site drops the session; the page still shows its shell until reloaded.
  sim.control_post("/state", Json{{"logged_in", false}});

  Json state{{"events", Json::object()}};
  std::vector<std::string> handed_over;
  r::runner_slots().recover_pc_auto_session.set(
      [&](std::shared_ptr<r::PageSocket>, Json&, const std::string& reason) -> r::PageSession {
        handed_over.push_back(reason);
        throw StopRecovery{};
      });
  std::ostringstream out;
  int rounds_lost = 0;
  clock_->stop = [&] {
    rounds_lost = static_cast<int>(text::split(out.str(), "恢复尚未成功").size()) - 1;
    return rounds_lost >= 2;
  };
  auto* previous = std::cout.rdbuf(out.rdbuf());
  bool stopped = false;
  try {
    r::recover_pc_data_channel(page.ws, state, "连续3次页面数据读取失败", 0.5);
  } catch (const StopRecovery&) {
    stopped = true;
  } catch (...) {
    std::cout.rdbuf(previous);
    throw;
  }
  std::cout.rdbuf(previous);
  clock_->stop = nullptr;
  EXPECT_TRUE(stopped) << out.str();
  EXPECT_TRUE(handed_over.empty()) << out.str();
  EXPECT_EQ(rounds_lost, 2) << out.str();
  EXPECT_EQ(out.str().find("2/2"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("数据通道恢复，AUTO可继续"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("GameListReplyInvalid"), std::string::npos) << out.str();
  sim.control_post("/state", Json{{"logged_in", true}});
}

TEST_F(RecoveryOnChromium, ABetLeftInFlightIsSettledFromTodaysWagersAndNeverSentAgain) {
  namespace e = qiv_rule_runner_v3_5_auto;
  AppWindowStandin standin;
  SimProcess& sim = standin.site().sim();
  r::PageSession page;
  ASSERT_NO_FATAL_FAILURE(bind_logged_in_page(standin, page));
  std::string gid;
  for (const auto& g : qiv_rule_runner_v3_3::fetch_live_games_direct(*page.ws, &page.pending))
    if (g.handicap_magnitude) {
      gid = g.gid;
      break;
    }
  ASSERT_FALSE(gid.empty());

  // The state a crash left: 40 written ahead as "ATTEMPTING"; the site had booked it.
  const std::set<std::string> baseline = e::baseline_ids(*page.ws, &page.pending);
  Json state{{"events", Json::object()}};
  const std::string key = bet_left_in_flight_key(gid);
  mark_bet_left_in_flight(state, gid, Json(std::vector<std::string>(baseline.begin(), baseline.end())));
  sim.control_post("/state", Json{{"orders", {{"add_wagers", Json::array({booked_wager(gid)})}}}});
  sim.clear_log();

  // The session recovery binds the page afresh; the learned session still holds (the
  // login itself is not under test here).
  r::recovery_slots().recover_pc_session.set([](std::shared_ptr<r::PageSocket> old, const std::string&) {
    r::close_page_socket_quietly(old.get());
    return r::connect_page();
  });
  testing::internal::CaptureStdout();
  r::PageSession recovered = r::recover_pc_auto_session(page.ws, state, "AUTO启动，正在连接 PC Chrome 手机模式");
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_NE(out.find("[崩溃恢复核对] 已处理 1 条提交中断记录。"), std::string::npos) << out;
  EXPECT_NE(out.find("[PC恢复] ✅ 会话恢复，继续AUTO。"), std::string::npos) << out;
  const Json& event = state["events"][key];
  EXPECT_EQ(event["status"], "FILLED") << event.dump();
  EXPECT_EQ(event["code"], "RECOVERED_FROM_TODAY_WAGERS") << event.dump();
  for (const Json& request : sim.requests()) EXPECT_NE(request["form"].value("p", ""), "FT_bet");
  EXPECT_EQ(sim.control_get("/state")["orders"]["ledger"].size(), 1u);
}

}  // namespace
}  // namespace qiv::test
