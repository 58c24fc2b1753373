// The probe round's bookkeeping and lines, and the recovery navigation's commands.
#include <gtest/gtest.h>

#include "maintenance_test.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/maintenance/probe_round.hpp"
#include "qiv_pc_mobile_runner/maintenance/site_response.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

// Fixture holding a fake page socket and a login-page tracker on top of the maintenance test
// ground.
class ProbeRoundTest : public MaintenanceTest {
 protected:
  FakeBrowserSocket page{time.clock};
  r::PCLoginPageTracker tracker;
};

// Each case starts a fresh tracker at probe number 4 with stale detail; the hook asserts the
// detail is emptied before the probe runs, then the outcome, the proof count and the printed lines
// are checked.
TEST_F(ProbeRoundTest, RoundsCountProofsAndPrintTheirLines) {
  struct Case {
    const char* name;
    std::function<std::string(Json& detail)> probe;  // may throw
    int proofs_before;
    const char* outcome;
    int proofs_after;
    const char* error_line;   // "" for none
    std::string result_tail;  // after "result=<outcome>"
  };
  using J = Json;
  const std::vector<Case> cases = {
      {"confirmed counts up",
       [](Json& d) {
         // The printed final URL drops the query and fragment ("?a=1#x"), and one confirmation
         // raises the proofs from 0 to 1.
         d.update(J{{"http_status", 200}, {"final_url", r::QIV_URL() + "?a=1#x"}, {"blocked_writes", 3}});
         return std::string(r::PROBE_RECOVERY_CONFIRMED);
       },
       0, r::PROBE_RECOVERY_CONFIRMED, 1, "",
       " http_status=200 final_url=" + r::QIV_URL() + " elapsed_ms=0 candidate_count=1 blocked_writes=3"},
      {"confirmed is capped at two", [](Json&) { return std::string(r::PROBE_RECOVERY_CONFIRMED); }, 2,
       r::PROBE_RECOVERY_CONFIRMED, 2, "",
       " http_status=UNKNOWN final_url=UNKNOWN elapsed_ms=0 candidate_count=2 blocked_writes=0"},
      {"failure after writing keys",
       [](Json& d) -> std::string {
         // Keys written before the throw are discarded: the result line shows UNKNOWN for both,
         // the exception's type name becomes the error type, and the proofs drop from 1 to 0.
         d["http_status"] = 200;
         d["final_url"] = r::QIV_URL();
         throw std::runtime_error("CDP 调用超时");
       },
       1, r::PROBE_NETWORK_ERROR, 0, "[PC维护探测] action=ERROR stage=probe error_type=runtime_error",
       " http_status=UNKNOWN final_url=UNKNOWN elapsed_ms=0 candidate_count=0 blocked_writes=0"},
      {"word outside the seven", [](Json&) { return std::string("PROBE_MAYBE"); }, 1, r::PROBE_UNKNOWN, 0, "",
       " http_status=UNKNOWN final_url=UNKNOWN elapsed_ms=0 candidate_count=0 blocked_writes=0"},
      {"error type without a stage",
       [](Json& d) {
         // With no stage given, the error line reports stage=probe; an empty tail checks only the
         // result word.
         d["error_type"] = "FETCH_TIMEOUT";
         d["http_status"] = 0;
         return std::string(r::PROBE_NETWORK_ERROR);
       },
       0, r::PROBE_NETWORK_ERROR, 0, "[PC维护探测] action=ERROR stage=probe error_type=FETCH_TIMEOUT", ""},
      {"peer text is made console-safe",
       [](Json& d) {
         // Untrusted text is printed safely: the error type becomes UNCLASSIFIED_ERROR, a newline
         // turns into a space, "继续AUTO" is split into "继续 AUTO", and the javascript URL is shown
         // as UNKNOWN.
         d.update(J{{"error_stage", "fetch"}, {"error_type", "bad text 继续AUTO"}, {"http_status", "20\n0 继续AUTO"},
                    {"final_url", "javascript:alert(1)"}});
         return std::string(r::PROBE_UNKNOWN);
       },
       0, r::PROBE_UNKNOWN, 0, "[PC维护探测] action=ERROR stage=fetch error_type=UNCLASSIFIED_ERROR",
       " http_status=20 0 继续 AUTO final_url=UNKNOWN elapsed_ms=0"},
  };
  for (const auto& c : cases) {
    // Ends the current capture and starts a new one, so `out` holds only this case's lines.
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    r::PCLoginPageTracker t;
    t.maintenance_probe_no = 4;
    t.maintenance_recovery_proofs = c.proofs_before;
    t.maintenance_probe_detail = Json{{"stale", true}};
    ScopedHook<r::MaintenanceProbeFn> hook(
        r::maintenance_slots().probe_site_recovery,
        [&](r::WebSocket&, r::PendingEventQueue*, r::PCLoginPageTracker& tracker_seen) {
          EXPECT_EQ(tracker_seen.maintenance_probe_detail, Json::object()) << c.name;
          return c.probe(tracker_seen.maintenance_probe_detail);
        });
    // Every round raises the probe number from 4 to 5 and records when it ran.
    const std::string outcome = r::_pc_run_maintenance_probe(page, nullptr, t);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_EQ(outcome, c.outcome) << c.name;
    EXPECT_EQ(t.maintenance_last_probe_result, c.outcome) << c.name;
    EXPECT_EQ(t.maintenance_recovery_proofs, c.proofs_after) << c.name;
    EXPECT_EQ(t.maintenance_probe_no, 5) << c.name;
    EXPECT_TRUE(t.maintenance_last_probe_at.has_value()) << c.name;
    EXPECT_NE(out.find("[PC维护探测] action=START probe_no=5 url=" + r::QIV_URL()), std::string::npos) << c.name;
    if (*c.error_line)
      EXPECT_NE(out.find(c.error_line), std::string::npos) << c.name << "\n" << out;
    else
      EXPECT_EQ(out.find("action=ERROR"), std::string::npos) << c.name << "\n" << out;
    EXPECT_NE(out.find(std::string("[PC维护探测] action=RESULT result=") + c.outcome + c.result_tail),
              std::string::npos)
        << c.name << "\n" << out;
    // No printed line may carry a carriage return.
    EXPECT_EQ(out.find('\r'), std::string::npos) << c.name;
  }
  // The hooked probe never touches the page socket, so nothing is sent on it.
  EXPECT_TRUE(page.sent.empty());
}

// A target generation change escapes the round: the probe number still rises from 0 to 1, but the
// proofs, the last result and the result line are left as they were.
TEST_F(ProbeRoundTest, TargetFailuresPassWithoutResultLine) {
  tracker.maintenance_recovery_proofs = 1;
  tracker.maintenance_last_probe_result = r::PROBE_RECOVERY_CONFIRMED;
  r::maintenance_slots().probe_site_recovery.set(
      [](r::WebSocket&, r::PendingEventQueue*, r::PCLoginPageTracker& t) -> std::string {
        t.maintenance_probe_detail["http_status"] = 200;
        throw r::PCPageTargetGenerationChanged("moved");
      });
  EXPECT_THROW(r::_pc_run_maintenance_probe(page, nullptr, tracker), r::PCPageTargetGenerationChanged);
  EXPECT_EQ(tracker.maintenance_probe_no, 1);
  EXPECT_EQ(tracker.maintenance_recovery_proofs, 1);
  EXPECT_EQ(tracker.maintenance_last_probe_result, r::PROBE_RECOVERY_CONFIRMED);
  EXPECT_EQ(output().find("action=RESULT"), std::string::npos);
}

// Each case checks that the recovery navigation disables the cache, navigates, and always
// re-enables the cache last, whatever fails in between, while the printed result line reports each
// outcome.
TEST_F(ProbeRoundTest, NavigationSendsThreeCommandsAndAlwaysSwitchesTheCacheBack) {
  struct Case {
    const char* name;
    std::function<std::vector<Json>(const Json& command)> navigate;
    bool cache_off_fails, cache_on_fails;
    bool accepted;
    const char* line;
  };
  // Builds a navigate handler that replies with the given result.
  auto with = [](Json result) {
    return [result](const Json& c) { return std::vector<Json>{FakeBrowserSocket::reply(c, result)}; };
  };
  const std::vector<Case> cases = {
      {"accepted", with({{"frameId", "F"}, {"loaderId", "L"}}), false, false, true,
       "[PC维护恢复] NAVIGATE_RESULT=PASS RECOVERY_NAVIGATION_RESULT=COMMAND_ACCEPTED frameId=True loaderId=True\n"},
      {"no loader", with({{"frameId", "F"}}), false, false, false,
       "[PC维护恢复] NAVIGATE_RESULT=FAIL RECOVERY_NAVIGATION_RESULT=FAILED frameId=True loaderId=False "
       "errorText=NAVIGATION_UNCONFIRMED\n"},
      {"net error", with({{"frameId", "F"}, {"loaderId", "L"}, {"errorText", "failed: net::ERR_CONNECTION_RESET x"}}),
       false, false, false,
       "NAVIGATE_RESULT=FAIL RECOVERY_NAVIGATION_RESULT=FAILED frameId=True loaderId=True "
       "errorText=net::ERR_CONNECTION_RESET\n"},
      {"navigate refused", [](const Json& c) { return std::vector<Json>{FakeBrowserSocket::error_reply(c, "no")}; },
       false, false, false, "frameId=False loaderId=False errorText=CdpError\n"},
      {"navigate unanswered", [](const Json&) { return std::vector<Json>{}; }, false, false, false,
       "frameId=False loaderId=False errorText=CdpTimeout\n"},
      {"cache off fails", with({{"frameId", "F"}, {"loaderId", "L"}}), true, false, false,
       "frameId=False loaderId=False errorText=CdpError\n"},
      {"cache back fails", with({{"frameId", "F"}, {"loaderId", "L"}}), false, true, false,
       "NAVIGATE_RESULT=FAIL RECOVERY_NAVIGATION_RESULT=FAILED frameId=True loaderId=True errorText=CdpError\n"},
  };
  for (const auto& c : cases) {
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    FakeBrowserSocket ws{time.clock};
    ws.on("Page.navigate", c.navigate);
    ws.on("Network.setCacheDisabled", [&](const Json& command) {
      // Only the command with `cacheDisabled` true counts as switching the cache off; the other
      // one switches it back.
      const bool off = command["params"]["cacheDisabled"] == true;
      if ((off && c.cache_off_fails) || (!off && c.cache_on_fails))
        return std::vector<Json>{FakeBrowserSocket::error_reply(command, "no")};
      return std::vector<Json>{FakeBrowserSocket::reply(command)};
    });
    r::PCLoginPageTracker t;
    t.maintenance_recovery_proofs = 2;
    t.maintenance_navigation_attempts = 3;
    // Two proofs allow the navigation; whether or not it is accepted, the proofs drop to 0 and the
    // attempts rise from 3 to 4.
    const bool accepted = r::_pc_fresh_reload_after_maintenance_once(ws, nullptr, t);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_EQ(accepted, c.accepted) << c.name;
    EXPECT_EQ(t.maintenance_navigation_pending, c.accepted) << c.name;
    EXPECT_EQ(t.maintenance_recovery_proofs, 0) << c.name;
    EXPECT_EQ(t.maintenance_navigation_attempts, 4) << c.name;
    EXPECT_NE(out.find("[PC维护恢复] RECOVERY_CONFIRMED proofs=2 navigation_attempt=4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[PC维护恢复] NAVIGATE_START EXECUTION_GATE=CLOSED\n"), std::string::npos) << out;
    EXPECT_NE(out.find(c.line), std::string::npos) << c.name << "\n" << out;
    ASSERT_FALSE(ws.sent.empty()) << c.name;
    EXPECT_EQ(ws.sent.back()["method"], "Network.setCacheDisabled") << c.name;
    EXPECT_EQ(ws.sent.back()["params"]["cacheDisabled"], false) << c.name;
    const auto navigations = ws.sent_of("Page.navigate");
    // If disabling the cache fails, no navigation is sent, yet the cache is still switched back.
    EXPECT_EQ(navigations.size(), c.cache_off_fails ? 0u : 1u) << c.name;
    for (const auto& n : navigations) EXPECT_EQ(n["params"], (Json{{"url", r::QIV_URL()}})) << c.name;
  }
}

// Navigation needs two proofs and a cooldown that 119 s does not satisfy; in both refusals nothing
// is sent, printed or reset.
TEST_F(ProbeRoundTest, NavigationWaitsForProofsCooldownAndTheCurrentGeneration) {
  tracker.maintenance_recovery_proofs = 1;
  EXPECT_FALSE(r::_pc_fresh_reload_after_maintenance_once(page, nullptr, tracker));
  tracker.maintenance_recovery_proofs = 2;
  tracker.maintenance_last_navigation_at = time.seconds() - 119;
  EXPECT_FALSE(r::_pc_fresh_reload_after_maintenance_once(page, nullptr, tracker));
  EXPECT_EQ(tracker.maintenance_recovery_proofs, 2);
  EXPECT_TRUE(page.sent.empty());
  EXPECT_EQ(output(), "");

  // A socket of an older generation: nothing recorded or sent.
  auto inner = std::make_unique<FakeBrowserSocket>(time.clock);
  FakeBrowserSocket* fake = inner.get();
  // Binding "T2" after "T1" leaves `old` on an outdated generation.
  r::PageSocket old(std::move(inner), "ws://old");
  r::_bind_page_target_generation(old, "T1");
  r::PageSocket other(std::make_unique<FakeBrowserSocket>(time.clock), "ws://new");
  r::_bind_page_target_generation(other, "T2");
  tracker.maintenance_last_navigation_at.reset();
  // The stale socket throws before the attempt is counted or anything is sent, and the proofs are
  // kept.
  EXPECT_THROW(r::_pc_fresh_reload_after_maintenance_once(old, nullptr, tracker), r::PCPageTargetGenerationChanged);
  EXPECT_EQ(tracker.maintenance_navigation_attempts, 0);
  EXPECT_EQ(tracker.maintenance_recovery_proofs, 2);
  EXPECT_TRUE(fake->sent.empty());
}

}  // namespace
}  // namespace qiv::test
