// The login-state classifier on chosen snapshots: one row per page shape, the loading
// clock on the fake clock, snapshot failures, the maintenance latch and top_only.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "login_state_fixture.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
using std::chrono::seconds;

// One table row: a name for the trace, a mutation applied to a fresh ready login form, and the
// exact state and reason the classifier must return for it.
struct Case {
  const char* name;
  std::function<void(Json&)> shape;
  const char* state;
  const char* reason;
};

// Adds nothing to LoginStateTest; every test here runs on its snapshot stubs, the bound target T1
// and the fake clock.
class Classifier : public LoginStateTest {};

// Each row starts from the ready form and changes one feature. The rows also pin down precedence:
// the kick beats a foreign host, and a QIV URL hidden in the query string does not make a host
// count as QIV.
TEST_F(Classifier, DecidesEachPageShape) {
  // Rows whose reason is the same text, such as the two non-HTTPS rows, show that different causes
  // may share one reason.
  const std::vector<Case> cases{
      {"ready form", [](Json&) {}, "LOGIN_PAGE_READY",
       "stable login document with visible inputs and an unobstructed hit-tested login button"},
      {"kick notice over a ready form", [](Json& p) { p["kick"]["required"] = true; }, "KICK_ACK_REQUIRED",
       "verified #alert_kick double-login overlay requires acknowledgement"},
      {"kick wins over a foreign page",
       [](Json& p) {
         // The URL is set after the kick flag, but the order of these two edits does not matter;
         // only the finished snapshot is classified.
         p["kick"]["required"] = true;
         p["documentUrl"] = "https://example.org/";
       },
       "KICK_ACK_REQUIRED", "verified #alert_kick double-login overlay requires acknowledgement"},
      {"unverified overlay", [](Json& p) { p["kick"]["blockingVisible"] = true; }, "UNKNOWN",
       "an unverified visible overlay blocks the login controls"},
      {"chrome error page", [](Json& p) { p["documentUrl"] = "chrome-error://chromewebdata/"; }, "LOGIN_PAGE_BROKEN",
       "Chrome is showing a network error document"},
      {"foreign host", [](Json& p) { p["documentUrl"] = "https://evil.example/?" + r::QIV_URL(); }, "UNKNOWN",
       "top document is not the QIV HTTPS page"},
      {"plain http", [](Json& p) { p["documentUrl"] = "http" + r::QIV_URL().substr(5); }, "UNKNOWN",
       "top document is not the QIV HTTPS page"},
      {"spinner over the button", [](Json& p) { p["loadingOverlayVisible"] = true; }, "LOGIN_PAGE_LOADING",
       "loading overlay/Spinner covers the login page"},
      {"loading document, covered and missed button",
       [](Json& p) {
         // Three loading causes at once: the reason must join them with "; " in the order
         // readyState, overlay, hit test.
         p["readyState"] = "loading";
         p["loadingOverlayVisible"] = true;
         p["loginButtonHitTest"] = false;
       },
       "LOGIN_PAGE_LOADING",
       "document readyState is not stable; loading overlay/Spinner covers the login page; login button hit-test has "
       "not passed"},
      {"disabled button", [](Json& p) { p["loginButtonEnabled"] = false; }, "LOGIN_PAGE_LOADING",
       "login button is disabled"},
      {"loading frame",
       [](Json& p) { p["frameDetails"] = Json::array({{{"readable", true}, {"url", "x"}, {"readyState", "LOADING"}}}); },
       "LOGIN_PAGE_LOADING", "a readable login frame is still loading"},
      {"only the password input",
       [](Json& p) {
         // Only the password input plus a failed hit test counts as partial controls, so the state
         // is LOADING rather than UNKNOWN.
         p["login"] = {{"user", false}, {"password", true}, {"submit", false}};
         p["loginButtonHitTest"] = false;
       },
       "LOGIN_PAGE_LOADING", "login controls are only partially available"},
      {"missing hit-test keys fall back to the button",
       [](Json& p) {
         // With both button keys removed, the form must still classify as READY, so a missing key
         // must not demote an otherwise ready page.
         p.erase("loginButtonHitTest");
         p.erase("loginButtonEnabled");
       },
       "LOGIN_PAGE_READY", "stable login document with visible inputs and an unobstructed hit-tested login button"},
      {"shell group A", [](Json& p) { p = shell(true, false); }, "LOGGED_IN",
       "authenticated QIV shell evidence is visible in the top document: authenticated_group_A"},
      {"both shell groups", [](Json& p) { p = shell(true, true); }, "LOGGED_IN",
       "authenticated QIV shell evidence is visible in the top document: authenticated_group_A,authenticated_group_B"},
      {"shell B with a visible login input",
       [](Json& p) {
         // Shell group B alongside a visible user input is mixed evidence; it is expected as
         // partial login controls, not LOGGED_IN.
         p = shell(false, true);
         p["login"]["user"] = true;
       },
       "LOGIN_PAGE_LOADING", "login controls are only partially available"},
      {"empty page, probe finds nothing", [](Json& p) { p = empty_page(); }, "UNKNOWN",
       "neither login controls nor authenticated QIV shell were proven"},
      {"empty page with unreadable frames",
       [](Json& p) {
         // Two unreadable frames change the reason of the empty page from "nothing proven" to the
         // frames reason.
         p = empty_page();
         p["inaccessibleFrames"] = 2;
       },
       "UNKNOWN", "one or more frames are not readable from the bound target"},
  };
  // Trackers are reset per row so that no loading clock or maintenance latch from an earlier row
  // leaks into the next classification.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r::_reset_login_page_trackers();
    page = login_form();
    c.shape(page);
    // Apart from state and reason, every row must carry the evidence and network_error_text keys.
    const Json d = classify();
    EXPECT_EQ(d["state"], c.state);
    EXPECT_EQ(d["reason"], c.reason);
    ASSERT_TRUE(d.contains("evidence"));
    EXPECT_TRUE(d.contains("network_error_text"));
  }
}

// The record's key order is part of its contract. Here that means the first five keys in a fixed
// order and fifteen keys in all, which the test counts as four plus eleven.
TEST_F(Classifier, KeysComeInTheirOrder) {
  page = shell(true, false);
  const Json d = classify();
  std::vector<std::string> keys;
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> head(keys.begin(), keys.begin() + 5);
  EXPECT_EQ(head, (std::vector<std::string>{"state", "reason", "authenticated_control_count", "evidence",
                                            "login_page_ready_state"}));
  // shell(true, false) sets the four group A keys: home, header, body and accountMenu.
  EXPECT_EQ(d["authenticated_control_count"], 4);
  EXPECT_EQ(keys.size(), 4u + 11u);
}

// The loading clock starts at the first loading read. Reads at 0, 10 and 20 s give LOADING,
// LOADING, BROKEN, so 20 s is the limit.
TEST_F(Classifier, LoadingTurnsBrokenAfterTwentySeconds) {
  page["loadingOverlayVisible"] = true;
  std::vector<std::string> states;
  for (int i = 0; i < 3; ++i) {
    if (i) advance(seconds(10));
    states.push_back(classify()["state"]);
  }
  EXPECT_EQ(states, (std::vector<std::string>{"LOGIN_PAGE_LOADING", "LOGIN_PAGE_LOADING", "LOGIN_PAGE_BROKEN"}));
  // A fourth read, still at 20 s, reports the limit reason.
  EXPECT_EQ(classify()["reason"], "login page remained non-interactable past the loading limit");
  // One ready read clears the loading clock, so the next spinner starts again from zero elapsed
  // seconds.
  page = login_form();  // a ready page stops the clock
  EXPECT_EQ(classify()["state"], "LOGIN_PAGE_READY");
  page["loadingOverlayVisible"] = true;
  EXPECT_EQ(classify()["loading_elapsed_seconds"], 0.0);
}

// The tracker's network_failure flag makes even an empty page BROKEN on the first call, with no
// loading wait.
TEST_F(Classifier, NetworkFailureIsBrokenAtOnce) {
  r::_pc_login_page_tracker(ws_.get()).second->network_failure = true;
  page = empty_page();
  const Json d = classify();
  EXPECT_EQ(d["state"], "LOGIN_PAGE_BROKEN");
  EXPECT_EQ(d["reason"], "login document/frame network loading failed");
}

// A throwing snapshot yields a bare two-key record whose reason names only the exception type, not
// its message.
TEST_F(Classifier, FailedSnapshotIsUnknownWithoutEvidence) {
  snapshot_error = [] { throw qiv_single_bet_test_v1_5::CdpTimeout("CDP 调用超时：Runtime.evaluate"); };
  const Json d = classify();
  EXPECT_EQ(d, (Json{{"state", "UNKNOWN"}, {"reason", "top-document probe failed: CdpTimeout"}}));
  // With the latch set the latched maintenance record stands in.
  auto tracker = r::_pc_login_page_tracker(ws_.get()).second;
  tracker->maintenance_active = true;
  tracker->maintenance_signals = {"WEBSITE_SYSTEM_MAINTENANCE_ZH"};
  EXPECT_EQ(classify(), r::_pc_latched_maintenance_details(*tracker));
}

// Rebinding to T2 makes the T1 socket stale. The classifier must throw before it takes any
// snapshot.
TEST_F(Classifier, WrongGenerationPropagates) {
  bind("T2");
  EXPECT_THROW(classify(), r::PCPageTargetGenerationChanged);
  EXPECT_EQ(snapshots, 0);
}

// Maintenance signals on the QIV page enter the latch and print ENTER. A later plain ready form
// leaves it in the same call and prints EXIT.
TEST_F(Classifier, MaintenanceEntersAndAPlainLoginPageLeavesInOneCall) {
  page["maintenanceSignals"] = Json::array({"WEBSITE_SYSTEM_MAINTENANCE_ZH"});
  page["maintenanceSources"] = Json::array(
      {{{"url", r::QIV_URL() + "notice?token=secret#x"}, {"depth", 1}, {"signals", {"WEBSITE_SYSTEM_MAINTENANCE_ZH"}}}});
  testing::internal::CaptureStdout();
  const Json entered = classify();
  const std::string enter_out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(entered["state"], "WEBSITE_MAINTENANCE");
  EXPECT_EQ(entered["reason"], "explicit visible QIV maintenance-page text was detected");
  // The reported source URL loses its query and fragment.
  EXPECT_EQ(entered["maintenance_sources"][0]["url"], r::QIV_URL() + "notice");
  EXPECT_NE(enter_out.find("ENTER WEBSITE_MAINTENANCE"), std::string::npos);

  // Still latched: a foreign top document reports the latched record with diagnostics.
  page = login_form();
  page["documentUrl"] = "chrome-error://chromewebdata/";
  const Json held = classify();
  EXPECT_EQ(held["reason"], "last explicit maintenance evidence awaits a readable QIV document");
  EXPECT_FALSE(held.contains("evidence"));
  EXPECT_TRUE(held.contains("login_page_ready_state"));

  // A clean ready form releases the latch and is classified normally in that same call.
  page = login_form();
  testing::internal::CaptureStdout();
  const Json released = classify();
  const std::string exit_out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(released["state"], "LOGIN_PAGE_READY");
  EXPECT_NE(exit_out.find("EXIT WEBSITE_MAINTENANCE"), std::string::npos);
  EXPECT_FALSE(r::_pc_login_page_tracker(ws_.get()).second->maintenance_active);
}

// Maintenance text on a non-QIV host is ignored: the state stays UNKNOWN and the latch is never
// set.
TEST_F(Classifier, MaintenanceTextOffTheSiteNeverCounts) {
  page["documentUrl"] = "https://example.org/";
  page["maintenanceSignals"] = Json::array({"WEBSITE_SYSTEM_MAINTENANCE_ZH"});
  EXPECT_EQ(classify()["state"], "UNKNOWN");
  EXPECT_FALSE(r::_pc_login_page_tracker(ws_.get()).second->maintenance_active);
}

// With top_only, the empty page is judged from the top document alone, and the reason depends on
// whether child frames are unreadable.
TEST_F(Classifier, TopOnlyNeverProbes) {
  page = empty_page();
  page["inaccessibleFrames"] = 2;
  EXPECT_EQ(classify(true)["reason"], "top document is readable; one or more child frames are transitioning");
  page["inaccessibleFrames"] = 0;
  EXPECT_EQ(classify(true)["reason"], "top document has not exposed login or authenticated controls yet");
  // Neither top_only call may run the deep probe.
  EXPECT_EQ(probes, 0);
}

// The deep probe runs for an empty page. Its error text is cut to 160 characters, counted by
// text::length.
TEST_F(Classifier, PiercedProbeOutcomes) {
  page = empty_page();
  probe = Json{{"state", "UNKNOWN"}, {"error", "RuntimeError: " + std::string(300, 'x')}};
  Json d = classify();
  EXPECT_EQ(d["reason"], "pierced DOM/Accessibility probe failed");
  EXPECT_EQ(text::length(d["error"].get<std::string>()), 160u);

  // A probe with username and password but no login button counts as partial controls and starts
  // the loading clock.
  probe = Json{{"state", "VISIBLE"}, {"username", {{"backend", 1}}}, {"password", {{"backend", 2}}}, {"login_button", nullptr}};
  d = classify();
  EXPECT_EQ(d["state"], "LOGIN_PAGE_LOADING");
  EXPECT_EQ(d["controls"], (Json{{"user", true}, {"password", true}, {"submit", false}}));
  // 20 s later the same probe result turns BROKEN. Three classify calls made three probe calls,
  // one each.
  advance(seconds(20));
  EXPECT_EQ(classify()["state"], "LOGIN_PAGE_BROKEN");
  EXPECT_EQ(probes, 3);
}

// The title in the record is cut to 80 characters; a 100-character title keeps its first 80.
TEST_F(Classifier, TitleIsCut) {
  page["documentUrl"] = "https://example.org/";
  page["title"] = std::string(100, 't');
  EXPECT_EQ(classify()["title"], std::string(80, 't'));
}

// pc_login_state returns only the state string of the same classification.
TEST_F(Classifier, StateOnly) {
  page = shell(false, true);
  EXPECT_EQ(r::pc_login_state(*ws_, &pending_), "LOGGED_IN");
}

}  // namespace
}  // namespace qiv::test
