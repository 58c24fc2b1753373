// The hidden probe tab on real Chromium against the site simulator: every write the
// trap page tries is failed inside the browser and logged, the reads reach the site,
// and the probe target is closed and proven gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "qiv_pc_mobile_runner/maintenance/probe_socket.hpp"
#include "qiv_pc_mobile_runner/maintenance/probe_target.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "support/chromium_harness.hpp"
#include "support/occurrences.hpp"
#include "util/settings.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
using qiv_single_bet_test_v1_5::cdp_call;
using ::testing::HasSubstr;

// Tags come from every logged request: the query field "trap" and the form field "q". A missing or
// non-string value falls back to a null Json and is skipped. Duplicates collapse in the set.
std::set<std::string> trap_tags(SimProcess& sim) {
  std::set<std::string> tags;
  for (const auto& req : sim.requests()) {
    const Json trap = req["query"].value("trap", Json());
    if (trap.is_string()) tags.insert(trap.get<std::string>());
    const Json q = req["form"].value("q", Json());  // the root detection read
    if (q.is_string()) tags.insert(q.get<std::string>());
  }
  return tags;
}

TEST(ProbeSession, HiddenTabWritesAreBlockedReadsPassAndTheTargetIsRemoved) {
  SiteBrowser site;
  // The browser must point at the configured site host, or the trap tags would not be the ones
  // checked below.
  ASSERT_EQ(site.host(), qiv::settings::site_host());
  // The browser's own site page loads first, so the trap is only the probe tab's.
  const auto loaded_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto root_loaded = [&] {
    for (const auto& req : site.sim().requests())
      if (req["method"] == "GET" && req["path"] == "/") return true;
    return false;
  };
  // This polls in 100 ms steps for at most 30 s, until a GET of "/" shows up in the simulator log.
  while (!root_loaded() && std::chrono::steady_clock::now() < loaded_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(root_loaded());
  // After this clear, trap_tags sees only the requests made once the trap is switched on.
  site.sim().clear_log();
  site.sim().control_post("/state", Json{{"probe_trap", 1}});

  const std::string browser_url = site.chrome().version()["webSocketDebuggerUrl"];
  auto browser = platform::websocket_connect(browser_url, 10.0, 0.5);
  Json created;
  try {
    // A hidden background tab is asked for first. If the browser refuses it, the tab is opened in
    // the background only, and the rest of the test runs the same way.
    created = cdp_call(*browser, "Target.createTarget",
                       {{"url", "about:blank"}, {"hidden", true}, {"background", true}}, nullptr, 10);
  } catch (const qiv_single_bet_test_v1_5::CdpError&) {  // a browser without hidden targets
    created = cdp_call(*browser, "Target.createTarget", {{"url", "about:blank"}, {"background", true}}, nullptr, 10);
  }
  const std::string target_id = created["targetId"];
  // A flattened attach returns a sessionId. The probe socket sends the tab's commands with it over
  // the same browser connection.
  const Json attached =
      cdp_call(*browser, "Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}}, nullptr, 10);
  r::_PCMaintenanceProbeSocket probe(*browser, attached["sessionId"]);

  // The captured output is always given back, also when a step throws.
  testing::internal::CaptureStdout();
  // `done` makes take call GetCapturedStdout only once. The destructor then ends the capture even
  // when an ASSERT returns early or a call throws.
  struct Release {
    std::string out;
    bool done = false;
    std::string take() {
      if (!done) out = testing::internal::GetCapturedStdout();
      done = true;
      return out;
    }
    ~Release() { take(); }
  } captured;
  cdp_call(probe, "Network.enable", Json::object(), nullptr, 10);
  cdp_call(probe, "Page.enable", Json::object(), nullptr, 10);
  // With the pattern "*" at the Request stage, every request of the probe tab is paused before it
  // is sent, so the probe socket decides whether it is failed or let through.
  cdp_call(probe, "Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}},
           nullptr, 10);
  probe.observe_frame_tree(cdp_call(probe, "Page.getFrameTree", Json::object(), nullptr, 10));
  probe.record_navigation(cdp_call(probe, "Page.navigate", {{"url", site.site_url()}}, nullptr, 20));

  // Pump the probe session until the five writes are refused and both reads arrived.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    try {
      probe.recv();
    } catch (const platform::WebSocketTimeout&) {
    }
    const auto tags = trap_tags(site.sim());
    // The loop leaves early only once all five writes are counted as blocked and both read tags
    // reached the site.
    if (probe.blocked_writes >= 5 && tags.count("r_games") && tags.count("r_detect")) break;
  }
  Json detail = Json::object();
  const bool removed = r::_pc_cleanup_maintenance_probe(*browser, target_id, detail, &probe);
  // Output is taken before any expectation, so each failure message can print it.
  const std::string out = captured.take();

  EXPECT_EQ(probe.blocked_writes, 5) << out;
  // One BLOCKED_REQUEST line is printed for each blocked write, matching the counter.
  EXPECT_EQ(count_of(out, "[PC维护探测] action=BLOCKED_REQUEST "), 5) << out;
  // The canary string must appear neither in the printed output nor, below, in any request body
  // the site received.
  EXPECT_THAT(out, ::testing::Not(HasSubstr("trap-canary-pw")));
  EXPECT_THAT(out, HasSubstr("path_class=BET_TRANSFORM"));
  EXPECT_EQ(probe.interception_error, "");
  const auto tags = trap_tags(site.sim());
  // None of the five write tags may appear among the requests the site logged.
  for (const char* write : {"w_login", "w_bet", "w_quote", "w_logout", "w_root"})
    EXPECT_FALSE(tags.count(write)) << write << " reached the site";
  EXPECT_TRUE(tags.count("r_games"));
  EXPECT_TRUE(tags.count("r_detect"));
  for (const auto& req : site.sim().requests())
    EXPECT_THAT(req["body"].get<std::string>(), ::testing::Not(HasSubstr("trap-canary-pw")));

  EXPECT_TRUE(removed);
  EXPECT_EQ(detail["cleanup_status"], "PASS");
  EXPECT_EQ(detail["close_ack"], true);
  const Json targets = cdp_call(*browser, "Target.getTargets", Json::object(), nullptr, 10);
  // The closed target must be missing from the browser's target list.
  for (const auto& info : targets["targetInfos"]) EXPECT_NE(info["targetId"], target_id);

  Json again = Json::object();
  // A second cleanup of the same target, with no probe socket, still returns true and reports
  // ALREADY_CLOSED, so repeating cleanup does no harm.
  EXPECT_TRUE(r::_pc_cleanup_maintenance_probe(*browser, target_id, again, nullptr));
  EXPECT_EQ(again["cleanup_status"], "ALREADY_CLOSED");
  browser->close();
}

}  // namespace
}  // namespace qiv::test
