// The simulated site and page of the session-recovery scenarios.
#include <gtest/gtest.h>

#include "qiv_pc_mobile_runner/self_test/maintenance_smoke.hpp"
#include "qiv_pc_mobile_runner/self_test/scenario_fixture.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
namespace bridge = qiv_single_bet_test_v1_5;

// Evaluates probe() and returns the html field of its value, or empty when the value has none;
// every Runtime.evaluate counts as a probe, whatever its expression.
std::string probe_html(r::ScenarioFixture& f) {
  return f.cdp("Runtime.evaluate", {{"expression", "probe()"}})["result"]["value"].value("html", "");
}

TEST(ScenarioFixture, SiteRootAnswersByScenarioProbeAndTime) {
  r::ScenarioFixture waiting("waiting");
  EXPECT_EQ(probe_html(waiting), r::smoke_maintenance_page());
  // Moving the fixture's clock to 600 turns the maintenance page into the login page.
  waiting.now = 600;
  EXPECT_EQ(probe_html(waiting), r::smoke_login_page());

  r::ScenarioFixture unknown("network_unknown");
  // network_unknown answers successive evaluations in turn: a fetch timeout, an unconfirmed page,
  // then the login page; all three count, the first having no expression at all.
  EXPECT_EQ(unknown.cdp("Runtime.evaluate", {})["result"]["value"], Json({{"error_kind", "FETCH_TIMEOUT"}}));
  EXPECT_EQ(probe_html(unknown), "<html><body>unconfirmed</body></html>");
  EXPECT_EQ(probe_html(unknown), r::smoke_login_page());
  EXPECT_EQ(unknown.count("probe"), 3);

  r::ScenarioFixture bootstrap("bootstrap_only");
  // The bootstrap page carries script functions but none of the login inputs pinned just below.
  EXPECT_EQ(probe_html(bootstrap), R"(<html><title>Welcome</title><script>function getWebUrl(){} function goToUrl(){} var sub_doubleLogin="";</script></html>)");
  EXPECT_EQ(r::smoke_login_page(),
            R"(<html><body><input id="usr"><input id="pwd"><button id="btn_login"></button></body></html>)");
}

TEST(ScenarioFixture, NavigationsClearMaintenanceByScenario) {
  const Json to_site{{"url", r::QIV_URL()}};
  r::ScenarioFixture fresh("fresh_budget");
  // A navigation at time 0 yields a loader but clears nothing; one at 130 clears maintenance, and
  // navigation_times keeps both moments.
  EXPECT_EQ(fresh.cdp("Page.navigate", to_site)["loaderId"], "LOADER_1");
  EXPECT_FALSE(fresh.cleared);
  fresh.now = 130;
  fresh.cdp("Page.navigate", to_site);
  EXPECT_TRUE(fresh.cleared);
  EXPECT_EQ(fresh.navigation_times, (std::vector<double>{0, 130}));

  r::ScenarioFixture error("navigation_error");
  // navigation_error answers with an error text instead of a loaderId and leaves maintenance in
  // place.
  EXPECT_EQ(error.cdp("Page.navigate", to_site), Json({{"errorText", "net::ERR_CONNECTION_RESET"}}));
  EXPECT_FALSE(error.cleared);

  // A URL other than the site root, and any DOM.getDocument, are refused as check failures.
  EXPECT_THROW(error.cdp("Page.navigate", {{"url", r::QIV_URL() + "x"}}), r::SmokeCheckFailed);
  EXPECT_THROW(error.cdp("DOM.getDocument", {}), r::SmokeCheckFailed);
  try {
    error.cdp("Page.reload", {});
    ADD_FAILURE();
  } catch (const r::SmokeCheckFailed& e) {
    EXPECT_STREQ(e.what(), "maintenance must not loop Page.reload");
  }
  EXPECT_EQ(error.count("reload"), 1);  // counted before it failed
}

TEST(ScenarioFixture, PageSnapshotFollowsTheSimulatedPage) {
  r::ScenarioFixture spinner("spinner");
  // spinner shows the login user field while the button fails its hit test under a visible
  // overlay, with no maintenance signal.
  Json top = spinner.top();
  EXPECT_EQ(top["login"]["user"], true);
  EXPECT_EQ(top["loginButtonHitTest"], false);
  EXPECT_EQ(top["loadingOverlayVisible"], true);
  EXPECT_EQ(top["maintenanceSignals"], Json::array());

  r::ScenarioFixture login("login");
  EXPECT_EQ(login.top()["maintenanceSignals"], Json::array({"WEBSITE_SYSTEM_MAINTENANCE_ZH"}));
  // Once cleared is set, the button passes its hit test and the overlay is gone, still without
  // authentication.
  login.cleared = true;
  top = login.top();
  EXPECT_EQ(top["loginButtonHitTest"], true);
  EXPECT_EQ(top["loadingOverlayVisible"], false);
  EXPECT_EQ(top["authenticated"]["main"], false);

  r::ScenarioFixture authenticated("authenticated");
  authenticated.cleared = true;
  EXPECT_EQ(authenticated.top()["login"]["user"], false);
}

TEST(ScenarioFixture, PollWaitsAreBoundedAndBootstrapStopsAtTheFifth) {
  r::ScenarioFixture waiting("waiting");
  // Twenty-four 30-second waits reach 720, each reporting false; the twenty-fifth throws, so
  // waiting is bounded at 720.
  for (int i = 0; i < 24; ++i) EXPECT_FALSE(waiting.wait(30));
  EXPECT_DOUBLE_EQ(waiting.now, 720);
  EXPECT_THROW(waiting.wait(30), r::SmokeCheckFailed);

  r::ScenarioFixture bootstrap("bootstrap_only");
  for (int i = 0; i < 4; ++i) bootstrap.wait(30);
  // bootstrap_only stops the smoke on the fifth wait, having recorded only the four earlier
  // intervals.
  EXPECT_THROW(bootstrap.wait(30), r::StopSmoke);
  EXPECT_EQ(bootstrap.intervals.size(), 4u);
}

TEST(ScenarioFixture, LoginSubmitOnlyInTheLoginScenarioAfterMaintenance) {
  // site_session is process-wide; it is saved here and restored after the successful submit has
  // changed it.
  const auto before = bridge::site_session();
  r::ScenarioFixture login("login");
  // Before maintenance is cleared even the login scenario refuses to submit.
  EXPECT_THROW(login.submit(), r::SmokeCheckFailed);
  login.cleared = true;
  EXPECT_EQ(login.submit()["submitted"], true);
  EXPECT_TRUE(login.logged_in);
  EXPECT_EQ(bridge::site_session().transform_url, r::QIV_URL() + "transform.php");
  bridge::set_site_session(before);
  r::ScenarioFixture other("authenticated");
  other.cleared = true;
  // Cleared, but not the login scenario: submit is refused.
  EXPECT_THROW(other.submit(), r::SmokeCheckFailed);
}

}  // namespace
}  // namespace qiv::test
