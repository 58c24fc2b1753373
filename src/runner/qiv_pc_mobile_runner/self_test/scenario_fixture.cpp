/*
 * Implements the fakes of one maintenance-recovery scenario: the scenario name and the fixture's
 * flags decide what the page shows, what the site root returns and how navigation behaves. A
 * clearing Page.navigate ends maintenance, so top() drops its signals and, in the listed
 * scenarios, shows login controls until submit() logs in. Each call bumps a named counter and
 * wait() advances the virtual clock, so call counts, order and timing can be checked afterwards.
 */
#include "qiv_pc_mobile_runner/self_test/scenario_fixture.hpp"

#include <algorithm>

#include "qiv_pc_mobile_runner/self_test/maintenance_smoke.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"

namespace qiv_pc_mobile_runner {

namespace {

// True when value equals any of the names; an empty list gives false.
bool one_of(const std::string& value, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return value == n; });
}

Json evaluation(Json value) { return Json{{"result", Json{{"value", std::move(value)}}}}; }

}  // namespace

const std::string& smoke_maintenance_page() {
  static const std::string page = "<html><body>网站正在进行系统维护</body></html>";
  return page;
}

const std::string& smoke_login_page() {
  static const std::string page =
      R"(<html><body><input id="usr"><input id="pwd"><button id="btn_login"></button></body></html>)";
  return page;
}

const std::string& smoke_bootstrap_page() {
  static const std::string page =
      R"(<html><title>Welcome</title><script>function getWebUrl(){} function goToUrl(){} var sub_doubleLogin="";</script></html>)";
  return page;
}

ScenarioFixture::ScenarioFixture(std::string scenario_name)
    : scenario(std::move(scenario_name)),
      counts(Json{{"navigate", 0}, {"reload", 0}, {"login", 0}, {"health", 0}, {"reconcile", 0}, {"probe", 0}}),
      context(Json{{"pid", 10}, {"target_id", "SMOKE"}, {"generation", 1}}) {}

// counts.at throws for a name the constructor did not set up; the new count is returned, so the
// first probe yields 1.
long long ScenarioFixture::add(const char* name) {
  auto& value = counts.at(name);
  value = value.get<long long>() + 1;
  return value.get<long long>();
}

Json ScenarioFixture::top() const {
  const bool spinner = scenario == "spinner";
  // Controls show in spinner, or after clearing in the listed scenarios until login; other
  // scenarios never show them.
  const bool controls =
      spinner || (cleared && one_of(scenario, {"waiting", "fresh_budget", "navigation_error", "network_unknown", "login"}) &&
                  !logged_in);
  // Maintenance lasts until the first clearing navigation, except in spinner, which shows the
  // overlay without maintenance signals.
  const bool maintenance = !spinner && !cleared;
  Json signals = Json::array();
  if (maintenance) signals.push_back("WEBSITE_SYSTEM_MAINTENANCE_ZH");
  return Json{{"documentUrl", QIV_URL()},
              {"title", "QIV"},
              {"readyState", "complete"},
              {"login", Json{{"user", controls}, {"password", controls}, {"submit", controls}}},
              {"authenticated", Json{{"main", logged_in},
                                     {"bottomNav", logged_in},
                                     {"betslip", logged_in},
                                     {"todayWagers", logged_in},
                                     {"livePage", logged_in}}},
              {"loginButtonHitTest", controls && !spinner},
              {"loginButtonEnabled", controls},
              {"loadingOverlayVisible", spinner || maintenance},
              {"kick", Json::object()},
              {"maintenanceSignals", signals},
              {"inaccessibleFrames", 0},
              {"frameDetails", Json::array()}};
}

bool ScenarioFixture::wait(double seconds) {
  // bootstrap_only throws StopSmoke on its fifth wait, after four recorded intervals.
  if (scenario == "bootstrap_only" && intervals.size() == 4) throw StopSmoke();
  intervals.push_back(seconds);
  // A 25th wait in any scenario fails the check.
  smoke_check(intervals.size() <= 24, "maintenance smoke did not terminate");
  now += seconds;
  return false;
}

Json ScenarioFixture::cdp(const std::string& method, const Json& params) {
  if (method == "Runtime.evaluate") {
    const long long probe = add("probe");
    // network_unknown answers its first probe with a fetch timeout and its second with an
    // unrecognised page; in waiting the page turns to login once the clock reaches 600 seconds.
    if (scenario == "network_unknown" && probe == 1) return evaluation(Json{{"error_kind", "FETCH_TIMEOUT"}});
    std::string html;
    if (scenario == "network_unknown" && probe == 2)
      html = "<html><body>unconfirmed</body></html>";
    else if (scenario == "bootstrap_only")
      html = smoke_bootstrap_page();
    else if (scenario == "waiting")
      html = now < 600 ? smoke_maintenance_page() : smoke_login_page();
    else
      html = smoke_login_page();
    return evaluation(Json{{"http", 200}, {"url", QIV_URL()}, {"content_type", "text/html"}, {"html", html}});
  }
  if (method == "Page.navigate") {
    smoke_check(params == Json{{"url", QIV_URL()}});
    const long long navigation = add("navigate");
    navigation_times.push_back(now);
    if (scenario == "navigation_error" && navigation == 1) return Json{{"errorText", "net::ERR_CONNECTION_RESET"}};
    // In fresh_budget the first navigation leaves maintenance in place; in navigation_error the
    // first navigation fails before it can clear.
    if (!(scenario == "fresh_budget" && navigation == 1)) cleared = true;
    return Json{{"frameId", "SMOKE_FRAME"}, {"loaderId", "LOADER_" + std::to_string(navigation)}};
  }
  if (method == "Page.reload") {
    add("reload");
    // A reload is counted and then fails the check.
    smoke_check(false, "maintenance must not loop Page.reload");
  }
  if (method == "Network.setCacheDisabled") return Json::object();
  smoke_check(false);
  return Json::object();
}

std::string ScenarioFixture::health() {
  add("health");
  order.push_back("health");
  // An empty market list: the health check takes nothing but a game list as proof.
  return "<serverresponse><totalDataCount>0</totalDataCount></serverresponse>";
}

Json ScenarioFixture::submit() {
  smoke_check(cleared && scenario == "login");
  add("login");
  logged_in = true;
  // Stores a fixed session in the shared site-session state, so the code that runs afterwards sees
  // a logged-in session.
  auto session = qiv_single_bet_test_v1_5::site_session();
  session.session_uid = "release-smoke";
  session.session_ver = "release-smoke";
  session.transform_url = QIV_URL() + "transform.php";
  qiv_single_bet_test_v1_5::set_site_session(session);
  return Json{{"submitted", true}, {"submitEvidence", "isolated smoke fixture"}};
}

void ScenarioFixture::reconcile_mark() {
  add("reconcile");
  order.push_back("reconcile");
}

}  // namespace qiv_pc_mobile_runner
