// The maintenance episode on real Chromium in app mode, bound as the runner binds it,
// against the site simulator: the shell's own poll loads the maintenance screen, the
// episode probes the site in the page and in hidden tabs, and navigates the page back
// once after two proofs. Every wait is cut short by the control program's recovery flag.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/login_state/login_state_classifier.hpp"
#include "qiv_pc_mobile_runner/login_state/login_state_slots.hpp"
#include "qiv_pc_mobile_runner/maintenance/episode.hpp"
#include "qiv_pc_mobile_runner/maintenance/hidden_landing.hpp"
#include "qiv_pc_mobile_runner/maintenance/maintenance_slots.hpp"
#include "qiv_pc_mobile_runner/maintenance/probe_round.hpp"
#include "qiv_pc_mobile_runner/maintenance/site_response.hpp"
#include "qiv_pc_mobile_runner/page_connection.hpp"
#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_pc_mobile_runner/recovery/browser_recovery_flag.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "support/app_window_standin.hpp"
#include "support/occurrences.hpp"
#include "support/target_binding_test.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
using qiv_single_bet_test_v1_5::cdp_call;

// Keeps the control program's browser recovery flag present, as a control program that
// re-checks its browser all the time would: every wait of the episode ends at once.
class FlagWriter {
 public:
  FlagWriter() : thread_([this] {
    while (!stop_) {
      if (!std::filesystem::exists(r::browser_recovery_request_path())) std::ofstream(r::browser_recovery_request_path());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }) {}
  ~FlagWriter() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class MaintenanceEpisodeOnChromium : public TargetBindingTest {
 protected:
  void SetUp() override {
    TargetBindingTest::SetUp();
    reset();
  }
  void TearDown() override {
    reset();
    TargetBindingTest::TearDown();
  }
  static void reset() {
    r::reset_maintenance_slots();
    r::reset_login_state_slots();
    r::_reset_login_page_trackers();
    r::_reset_unconfirmed_probe_target();
  }

  // Binds the page, turns maintenance on and waits until the page shows it; returns the
  // classification that found it.
  Json enter_maintenance(AppWindowStandin& standin, r::PageSession& page) {
    page = r::connect_page();
    standin.site().sim().control_post("/state", Json{{"maintenance", true}, {"poll_ms", 500}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const Json details = r::pc_login_state_details(*page.ws, &page.pending);
      if (details.value("state", "") == "WEBSITE_MAINTENANCE") return details;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ADD_FAILURE() << "the page never showed the maintenance screen";
    return nullptr;
  }

  // Runs one episode with every wait cut short by the flag; the episode's lines, and
  // the page bound before it closed.
  std::string run_episode(const Json& details, r::PageSession& page) {
    {
      FlagWriter flag;
      r::pc_wait_for_website_maintenance(details);
    }
    page.ws->close();
    return testing::internal::GetCapturedStdout();
  }

  static std::set<std::string> page_targets(AppWindowStandin& standin) {
    auto browser = platform::websocket_connect(standin.site().chrome().version()["webSocketDebuggerUrl"], 10.0, 0.5);
    const Json targets = cdp_call(*browser, "Target.getTargets", Json::object(), nullptr, 10);
    browser->close();
    std::set<std::string> ids;
    for (const auto& info : targets["targetInfos"])
      if (info["type"] == "page") ids.insert(info["targetId"].get<std::string>() + " " + info["url"].get<std::string>());
    return ids;
  }
};

TEST_F(MaintenanceEpisodeOnChromium, WaitsOutMaintenanceAndNavigatesBackOnceWithoutWriting) {
  AppWindowStandin standin;
  SimProcess& sim = standin.site().sim();
  testing::internal::CaptureStdout();
  r::PageSession page;
  const Json details = enter_maintenance(standin, page);
  const auto targets_before = page_targets(standin);

  // The first round still sees maintenance; then the site comes back logged out, and
  // the next two landings of the hidden tab get the trap page.
  int rounds = 0;
  ScopedHook<r::MaintenanceProbeFn> watch(
      r::maintenance_slots().run_maintenance_probe,
      [&](r::WebSocket& ws, r::PendingEventQueue* pending, r::PCLoginPageTracker& tracker) {
        const std::string outcome = r::_pc_run_maintenance_probe(ws, pending, tracker);
        if (++rounds == 1) {
          sim.clear_log();
          sim.control_post("/state", Json{{"maintenance", false}, {"logged_in", false}, {"landing_trap", 2}});
        }
        return outcome;
      });
  const auto started = std::chrono::steady_clock::now();
  const std::string out = run_episode(details, page);
  const auto took = std::chrono::steady_clock::now() - started;

  EXPECT_LT(took, std::chrono::seconds(90)) << out;
  EXPECT_EQ(count_of(out, "[PC维护] ENTER WEBSITE_MAINTENANCE"), 1) << out;
  EXPECT_NE(out.find("action=RESULT result=PROBE_MAINTENANCE http_status=200"), std::string::npos) << out;
  const size_t first = out.find("action=RESULT result=PROBE_RECOVERY_CONFIRMED http_status=200 final_url=" + r::QIV_URL());
  ASSERT_NE(first, std::string::npos) << out;
  const size_t one = out.find("candidate_count=1", first);
  const size_t two = out.find("candidate_count=2", first);
  EXPECT_LT(one, two) << out;
  const size_t confirmed = out.find("[PC维护恢复] RECOVERY_CONFIRMED proofs=2 navigation_attempt=1");
  const size_t nav_start = out.find("[PC维护恢复] NAVIGATE_START EXECUTION_GATE=CLOSED");
  const size_t nav_result = out.find(
      "[PC维护恢复] NAVIGATE_RESULT=PASS RECOVERY_NAVIGATION_RESULT=COMMAND_ACCEPTED frameId=True loaderId=True");
  const size_t exit = out.find("[PC维护] EXIT WEBSITE_MAINTENANCE duration=");
  EXPECT_LT(two, confirmed) << out;
  EXPECT_LT(confirmed, nav_start) << out;
  EXPECT_LT(nav_start, nav_result) << out;
  EXPECT_LT(nav_result, exit) << out;
  EXPECT_NE(exit, std::string::npos) << out;
  EXPECT_EQ(count_of(out, "NAVIGATE_START"), 1) << out;

  // Every probe tab was closed and proven gone; the trap's writes never left the browser.
  const int cleanups = count_of(out, "[PC维护探测] action=TEMP_TARGET_CLEANUP ");
  EXPECT_GE(cleanups, 2) << out;
  EXPECT_EQ(count_of(out, "status=PASS"), cleanups) << out;
  EXPECT_GE(count_of(out, "[PC维护探测] action=BLOCKED_REQUEST "), 10) << out;
  EXPECT_NE(out.find("blocked_writes=5"), std::string::npos) << out;
  EXPECT_EQ(page_targets(standin), targets_before);
  std::set<std::string> tags;
  for (const auto& req : sim.requests()) {
    const Json trap = req["query"].value("trap", Json());
    if (trap.is_string()) tags.insert(trap.get<std::string>());
    const Json q = req["form"].value("q", Json());
    if (q.is_string()) tags.insert(q.get<std::string>());
    const std::string p = req["form"].value("p", std::string());
    EXPECT_TRUE(p != "FT_bet" && p != "FT_order_view" && p != "chk_login") << req.dump();
    EXPECT_NE(req["path"], "/login") << req.dump();
    EXPECT_EQ(req["path"].get<std::string>().find("transform_nl"), std::string::npos) << req.dump();
  }
  for (const char* write : {"w_login", "w_bet", "w_quote", "w_logout", "w_root"})
    EXPECT_FALSE(tags.count(write)) << write << " reached the site";
  EXPECT_TRUE(tags.count("r_games"));
  EXPECT_TRUE(tags.count("r_detect"));

  // The page shows the site again and the latch is released.
  EXPECT_FALSE(r::_pc_login_page_tracker().second->maintenance_active);
}

TEST_F(MaintenanceEpisodeOnChromium, RootAnswersThatProveNothingNeverNavigate) {
  AppWindowStandin standin;
  SimProcess& sim = standin.site().sim();
  testing::internal::CaptureStdout();
  r::PageSession page;
  const Json details = enter_maintenance(standin, page);

  const std::vector<std::string> modes = {"503", "bootstrap", "challenge"};
  size_t round = 0;
  ScopedHook<r::MaintenanceProbeFn> drive(
      r::maintenance_slots().run_maintenance_probe,
      [&](r::WebSocket& ws, r::PendingEventQueue* pending, r::PCLoginPageTracker& tracker) -> std::string {
        if (round == modes.size()) throw r::PCPageTargetMissing("end of the test");
        sim.control_post("/state", Json{{"maintenance_root", modes[round++]}});
        return r::_pc_run_maintenance_probe(ws, pending, tracker);
      });
  const std::string out = run_episode(details, page);
  sim.control_post("/state", Json{{"maintenance_root", nullptr}, {"maintenance", false}});

  EXPECT_NE(out.find("action=RESULT result=PROBE_UNKNOWN http_status=503"), std::string::npos) << out;
  EXPECT_NE(out.find("action=RESULT result=PROBE_BOOTSTRAP http_status=200"), std::string::npos) << out;
  EXPECT_NE(out.find("action=RESULT result=PROBE_CHALLENGE http_status=200"), std::string::npos) << out;
  EXPECT_EQ(count_of(out, "[PC维护探测] action=TEMP_TARGET_CLEANUP "), 1) << out;  // only the bootstrap landing
  EXPECT_NE(out.find("status=PASS"), std::string::npos) << out;
  EXPECT_EQ(out.find("NAVIGATE_START"), std::string::npos) << out;
  EXPECT_EQ(out.find("EXIT WEBSITE_MAINTENANCE"), std::string::npos) << out;
  EXPECT_TRUE(r::_pc_login_page_tracker().second->maintenance_active);
}

}  // namespace
}  // namespace qiv::test
