// The in-page read of the site root: the script, the detail record, the context
// checks around it and the hand-over to the landing check.
#include <gtest/gtest.h>

#include "maintenance_test.hpp"
#include "qiv_pc_mobile_runner/maintenance/site_probe.hpp"
#include "qiv_pc_mobile_runner/maintenance/site_response.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

// The identity the stubbed context check returns once a case's scripted list runs out; the landing
// stub also requires it as the before context.
const Json kContext = {{"pid", 77}, {"target_id", "T1"}, {"generation", 1}};

std::string page_html(const std::string& body) {
  return "<html><head><title>Site</title></head><body>" + body + "</body></html>";
}

// The shape of the in-page script's result. The final URL carries a query so the test can check
// that the recorded final_url drops it.
Json response(const std::string& body, int status = 200) {
  return {{"http", status}, {"url", r::QIV_URL() + "?x=1"}, {"content_type", "text/html; charset=utf-8"},
          {"html", page_html(body)}};
}

class SiteProbeTest : public MaintenanceTest {
 protected:
  void SetUp() override {
    MaintenanceTest::SetUp();
    // Every evaluation returns the current value, and adds exceptionDetails when exception is set.
    page.on("Runtime.evaluate", [this](const Json& c) {
      Json result = {{"result", {{"type", "object"}, {"value", value}}}};
      if (exception) result["exceptionDetails"] = {{"text", "Uncaught"}};
      return std::vector<Json>{FakeBrowserSocket::reply(c, result)};
    });
    // Hands out the scripted contexts in order (before the read, after the read, after the
    // landing), then kContext for every further check.
    r::login_state_slots().verified_bound_target_context.set([this](r::WebSocket&) {
      const size_t i = contexts_read++;
      return i < contexts.size() ? contexts[i] : kContext;
    });
    // Stands in for the landing check: it must get the same socket and the before context, and it
    // returns whatever word landing holds.
    r::maintenance_slots().verify_bootstrap_landing.set(
        [this](r::WebSocket& ws, r::PendingEventQueue*, r::PCLoginPageTracker&, const Json& before) {
          EXPECT_EQ(&ws, &page);
          EXPECT_EQ(before, kContext);
          ++landings;
          return landing;
        });
  }
  std::string probe() { return r::_pc_probe_maintenance_site_recovery(page, nullptr, tracker); }

  FakeBrowserSocket page{time.clock};
  r::PCLoginPageTracker tracker;
  Json value;
  bool exception = false;
  std::vector<Json> contexts;
  size_t contexts_read = 0;
  int landings = 0;
  std::string landing = r::PROBE_RECOVERY_CONFIRMED;
};

// Maintenance text in a 200 response decides the probe at once, with one evaluation and no
// landing. The script must embed the quoted root URL, a 10000 ms limit, uncached same-origin fetch
// options, both error kinds and a 1048576 limit.
TEST_F(SiteProbeTest, TheScriptReadsTheRootFreshWithinTenSeconds) {
  value = response("<div>网站正在进行系统维护</div>");
  EXPECT_EQ(probe(), r::PROBE_MAINTENANCE);
  const auto evaluations = page.sent_of("Runtime.evaluate");
  ASSERT_EQ(evaluations.size(), 1u);
  const Json& params = evaluations[0]["params"];
  EXPECT_EQ(params["returnByValue"], true);
  EXPECT_EQ(params["awaitPromise"], true);
  const std::string script = params["expression"];
  EXPECT_NE(script.find("\"" + r::QIV_URL() + "\""), std::string::npos) << script;
  EXPECT_NE(script.find("10000"), std::string::npos);
  for (const char* part : {"no-store", "same-origin", "no-cache", "FETCH_TIMEOUT", "FETCH_REJECTED", "1048576"})
    EXPECT_NE(script.find(part), std::string::npos) << part;
  EXPECT_EQ(script.find("__QIV_"), std::string::npos);
  EXPECT_EQ(tracker.maintenance_probe_detail["http_status"], 200);
  // The recorded final URL is the root without the ?x=1 query the script reported.
  EXPECT_EQ(tracker.maintenance_probe_detail["final_url"], r::QIV_URL());
  EXPECT_EQ(landings, 0);
}

TEST_F(SiteProbeTest, EachAnswerGivesItsWordAndRecord) {
  struct Case {
    const char* name;
    Json value;
    bool exception;
    std::vector<Json> contexts;  // before, after, after the landing
    const char* word;
    Json stage, type;
    int landings;
    Json entry_class;
  };
  using J = Json;
  const Json login = response(R"(<input id="usr"><input id="pwd"><button id="btn_login">登录</button>)");
  // A missing context before the read stops the probe before any evaluation, so that is the only
  // case with nothing sent. A 503 with maintenance text, or a null result, is UNKNOWN with no
  // error recorded. A login document is handed to the landing check, which decides the word unless
  // the context changes afterwards.
  const std::vector<Case> cases = {
      {"no context before", login, false, {J(nullptr)}, r::PROBE_UNKNOWN, "identity_before", "IDENTITY_UNCONFIRMED", 0,
       nullptr},
      {"aborted", J{{"error_kind", "FETCH_TIMEOUT"}}, false, {}, r::PROBE_NETWORK_ERROR, "fetch", "FETCH_TIMEOUT", 0,
       nullptr},
      {"rejected", J{{"error_kind", "FETCH_REJECTED"}}, false, {}, r::PROBE_NETWORK_ERROR, "fetch", "FETCH_REJECTED", 0,
       nullptr},
      {"other origin resolves to none", nullptr, false, {}, r::PROBE_UNKNOWN, nullptr, nullptr, 0, nullptr},
      {"503 with maintenance text", response("网站正在进行系统维护", 503), false, {}, r::PROBE_UNKNOWN, nullptr, nullptr, 0,
       nullptr},
      {"script exception", login, true, {}, r::PROBE_UNKNOWN, "evaluate", "SCRIPT_EXCEPTION", 0, nullptr},
      {"context changed during the read", response("网站正在进行系统维护"), false, {kContext, J{{"pid", 78}}},
       r::PROBE_UNKNOWN, "identity_after", "IDENTITY_CHANGED", 0, nullptr},
      {"challenge", response("Just a moment"), false, {}, r::PROBE_CHALLENGE, nullptr, nullptr, 0, nullptr},
      {"login document goes to the landing", login, false, {}, r::PROBE_RECOVERY_CONFIRMED, nullptr, nullptr, 1,
       r::PROBE_DOCUMENT},
      {"context changed during the landing", login, false, {kContext, kContext, nullptr}, r::PROBE_UNKNOWN,
       "identity_after", "IDENTITY_CHANGED", 1, r::PROBE_DOCUMENT},
  };
  for (const auto& c : cases) {
    // Resets every piece of shared state so one case's detail, contexts, landing count or sent
    // commands cannot leak into the next.
    tracker.maintenance_probe_detail = Json::object();
    value = c.value;
    exception = c.exception;
    contexts = c.contexts;
    contexts_read = 0;
    landings = 0;
    page.sent.clear();
    EXPECT_EQ(probe(), c.word) << c.name;
    const Json& d = tracker.maintenance_probe_detail;
    EXPECT_EQ(d.value("error_stage", Json()), c.stage) << c.name;
    EXPECT_EQ(d.value("error_type", Json()), c.type) << c.name;
    EXPECT_EQ(d.value("entry_class", Json()), c.entry_class) << c.name;
    EXPECT_EQ(landings, c.landings) << c.name;
    EXPECT_EQ(page.sent.size(), c.contexts.size() == 1 ? 0u : 1u) << c.name;
  }
}

// With nothing answering the evaluation, the CdpTimeout reaches the caller after the fetch timeout
// plus three seconds of virtual time, within one second.
TEST_F(SiteProbeTest, EvaluationFailuresReachTheRound) {
  FakeBrowserSocket silent{time.clock};
  const double before = time.seconds();
  EXPECT_THROW(r::_pc_probe_maintenance_site_recovery(silent, nullptr, tracker), qiv_single_bet_test_v1_5::CdpTimeout);
  EXPECT_NEAR(time.seconds() - before, r::PC_MAINTENANCE_FETCH_TIMEOUT_SECONDS + 3, 1.0);
}

}  // namespace
}  // namespace qiv::test
