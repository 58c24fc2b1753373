// The built QIV_PC_RUNNER, with no rules, started while the site is in maintenance: it
// waits the maintenance out, navigates its page back once, logs the site in again and
// goes on with AUTO. The control program stand-in keeps its browser recovery flag set,
// so every wait of the episode ends at once.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "support/app_window_standin.hpp"
#include "support/runner_on_site.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
using namespace std::chrono_literals;

using RunnerThroughMaintenance = RunnerOnSiteTest;

TEST_F(RunnerThroughMaintenance, WaitsOutMaintenanceNavigatesBackOnceAndGoesOnWithAuto) {
  AppWindowStandin standin;
  SimProcess& site = standin.site().sim();
  // Maintenance is switched on at the simulator before anything else, so the runner sees it from
  // its very first probe.
  site.control_post("/state", Json{{"maintenance", true}, {"poll_ms", 500}});
  // Each poll opens a new page connection and evaluates the text check there. Any exception, such
  // as a page that is not reachable yet, counts as a false result, so eventually_true keeps
  // polling instead of failing the test.
  auto shows_maintenance = [&] {
    try {
      auto ws = standin.site().connect_page();
      qiv_single_bet_test_v1_5::PendingEventQueue pending;
      return r::_pc_eval(*ws, &pending, "document.body.innerText.indexOf('网站正在进行系统维护') >= 0", 10) == true;
    } catch (const std::exception&) {
      return false;
    }
  };
  // The page itself must show the text within 30 s before the runner starts, so the episode starts
  // in a known state.
  ASSERT_TRUE(eventually_true(shows_maintenance, 30s));
  // The login page script and session watch are set up before the runner starts, so the later
  // re-login finds them in place.
  site.control_post("/state", Json{{"session_watch", true},
                                   {"login_page", script_login()}});

  // The keeper lives until the end of the test body, past runner.wait, so the flag stays set
  // through the whole episode.
  RecoveryFlagKeeper flag;
  auto runner_program = start_runner();
  ChildProgram& runner = *runner_program;
  // The site may only leave maintenance once the runner has logged a maintenance probe; otherwise
  // the recovery path would never run.
  const bool probed = eventually_true([&] { return runner.out().find("result=PROBE_MAINTENANCE") != std::string::npos; }, 120s);
  ASSERT_TRUE(probed) << runner.out() << runner.err();
  // Clearing the simulator log here leaves only the requests made after the runner reported
  // maintenance.
  site.clear_log();
  // Ending maintenance and dropping the login in one state change makes the runner both navigate
  // back and log in again.
  site.control_post("/state", Json{{"maintenance", false}, {"logged_in", false}});
  const bool resumed = eventually_true([&] { return runner.out().find("继续AUTO") != std::string::npos; }, 150s);
  // The runner is stopped before `resumed` is asserted, so a failed wait still leaves no running
  // child process behind.
  runner.signal(SIGINT);
  runner.wait(30s);
  const std::string out = runner.out();
  ASSERT_TRUE(resumed) << out << runner.err();

  // at returns npos when a part is missing. `from` starts the search at a given offset.
  auto at = [&](const std::string& part, size_t from = 0) { return out.find(part, from); };
  const size_t enter = at("[PC维护] ENTER WEBSITE_MAINTENANCE");
  const size_t maintenance = at("result=PROBE_MAINTENANCE");
  const size_t first = at("result=PROBE_RECOVERY_CONFIRMED http_status=200");
  // Both candidate counts are searched from the first recovery-confirmed probe, so counts printed
  // earlier in the output are ignored. Counts 1 then 2 match the later proofs=2.
  const size_t one = at("candidate_count=1", first);
  const size_t two = at("candidate_count=2", first);
  const size_t confirmed = at("[PC维护恢复] RECOVERY_CONFIRMED proofs=2 navigation_attempt=1");
  const size_t nav_start = at("[PC维护恢复] NAVIGATE_START EXECUTION_GATE=CLOSED");
  const size_t nav_result =
      at("[PC维护恢复] NAVIGATE_RESULT=PASS RECOVERY_NAVIGATION_RESULT=COMMAND_ACCEPTED frameId=True loaderId=True");
  const size_t exit = at("[PC维护] EXIT WEBSITE_MAINTENANCE");
  const size_t resumed_line = at("[PC恢复] ✅ 会话恢复，继续AUTO。");
  // Every position must be found first. npos is the largest size_t, so a missing line would
  // otherwise make the ordering checks below pass or fail for the wrong reason.
  for (size_t p : {enter, maintenance, first, one, two, confirmed, nav_start, nav_result, exit, resumed_line})
    ASSERT_NE(p, std::string::npos) << out;
  EXPECT_LT(enter, maintenance) << out;
  EXPECT_LT(maintenance, first) << out;
  EXPECT_LT(one, two) << out;
  EXPECT_LT(two, confirmed) << out;
  EXPECT_LT(confirmed, nav_start) << out;
  EXPECT_LT(nav_start, nav_result) << out;
  EXPECT_LT(nav_result, exit) << out;
  EXPECT_LT(exit, resumed_line) << out;
  // The episode is the output before the EXIT line, so cleanups logged after leaving maintenance
  // are not counted.
  const std::string episode = out.substr(0, exit);
  size_t cleanups = 0;
  for (size_t p = episode.find("action=TEMP_TARGET_CLEANUP"); p != std::string::npos;
       p = episode.find("action=TEMP_TARGET_CLEANUP", p + 1)) {
    ++cleanups;
    // The line runs from the match to the next newline. With no newline, find gives npos and
    // substr takes the rest of the text.
    EXPECT_NE(episode.substr(p, episode.find('\n', p) - p).find("status=PASS"), std::string::npos) << out;
  }
  // At least two temporary targets must have been cleaned up during the episode.
  EXPECT_GE(cleanups, 2u);
}

}  // namespace
}  // namespace qiv::test
