// The hidden landing check against a scripted browser: its verdicts, its command
// order, its cleanup, and the tab of a create answered too late.
#include <gtest/gtest.h>

#include <algorithm>

#include "maintenance_test.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "qiv_pc_mobile_runner/browser_target_commands.hpp"
#include "qiv_pc_mobile_runner/maintenance/hidden_landing.hpp"
#include "qiv_pc_mobile_runner/maintenance/site_response.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
namespace ci = qiv_pc_chrome_identity;
using Replies = std::vector<Json>;

const Json kContext = {{"pid", 77}, {"target_id", "BOUND"}, {"generation", 1}};

// A borrowed connection to the test's fake browser.
class Borrowed final : public platform::WebSocket {
 public:
  // Forwards each send and receive to the shared fake browser, but close only counts, so one fake
  // serves every connection a test opens and the tests can compare `connects` with `closes`.
  explicit Borrowed(FakeBrowserSocket& fake, int& closes) : fake_(fake), closes_(closes) {}
  void send_text(const std::string& t) override { fake_.send_text(t); }
  std::string receive_text() override { return fake_.receive_text(); }
  void set_receive_timeout(double s) override { fake_.set_receive_timeout(s); }
  double receive_timeout() const override { return fake_.receive_timeout(); }
  void close() override { ++closes_; }
  bool is_open() const override { return true; }

 private:
  FakeBrowserSocket& fake_;
  int& closes_;
};

// What the tab shows after the navigation.
enum class Landing { Ready, Maintenance, Challenge, Bootstrap, Reset, Refused };

// Replaces identity validation, the protocol read and the browser connect with hooks that read
// this fixture's members, so each test steers the browser by flipping a flag before calling
// `check()`.
class HiddenLandingTest : public MaintenanceTest {
 protected:
  void SetUp() override {
    MaintenanceTest::SetUp();
    r::set_bound_target_id("BOUND");
    // The identity answer carries `pid`; the check compares it with the 77 in `kContext`, so
    // setting `pid` to 78 stands for another browser process and makes the check throw.
    identity_hook = std::make_unique<ScopedHook<Json(const ci::BrowserDemand&)>>(
        ci::validate_dedicated_browser_slot(), [this](const ci::BrowserDemand& demand) {
          EXPECT_TRUE(demand.require_marker && demand.require_window);
          return Json{{"pid", pid}, {"browser_websocket_url", "ws://127.0.0.1:9333/devtools/browser/b1"}};
        });
    // The "hidden" createTarget parameter is listed only while `hidden_supported` is true;
    // `protocol_reads` counts each read so tests can see the support answer kept per tracker.
    protocol_hook = std::make_unique<ScopedHook<ci::FetchCdpJsonFn>>(
        ci::fetch_cdp_json_slot(), [this](const std::string& path, double) {
          EXPECT_EQ(path, "/json/protocol");
          ++protocol_reads;
          Json params = Json::array({{{"name", "url"}}, {{"name", "background"}}});
          if (hidden_supported) params.push_back({{"name", "hidden"}});
          return Json{{"domains", Json::array({{{"domain", "Page"}, {"commands", Json::array()}},
                                               {{"domain", "Target"},
                                                {"commands", Json::array({{{"name", "createTarget"},
                                                                           {"parameters", params}}})}}})}};
        });
    // Every probe connects to the browser-level socket with 0.5 s connect and receive timeouts;
    // each connect yields a fresh `Borrowed` over the same fake.
    connect_hook = std::make_unique<ScopedHook<r::BrowserSocketConnectFn>>(
        r::browser_socket_connect_slot(), [this](const std::string& url, double connect, double receive) {
          EXPECT_EQ(url, "ws://127.0.0.1:9333/devtools/browser/b1");
          EXPECT_EQ(connect, 0.5);
          EXPECT_EQ(receive, 0.5);
          ++connects;
          return std::unique_ptr<platform::WebSocket>(std::make_unique<Borrowed>(browser, closes));
        });
    script_browser();
  }
  // Hooks are dropped in the reverse order of installation, before the base fixture resets the
  // slots they replaced.
  void TearDown() override {
    connect_hook.reset();
    protocol_hook.reset();
    identity_hook.reset();
    MaintenanceTest::TearDown();
  }

  // Events carry session "S1", the session `Target.attachToTarget` hands out, so the check sees
  // them as the probe tab's.
  static Json event(const char* method, Json params) {
    return {{"method", method}, {"sessionId", "S1"}, {"params", std::move(params)}};
  }

  void script_browser() {
    auto ok = [](const Json& c) { return Replies{FakeBrowserSocket::reply(c)}; };
    // A delay of -1 replies at once and lists the new tab; 0 never replies; a positive delay
    // queues the reply that many milliseconds later. Neither delayed path adds to `listed`, so a
    // test that wants the browser to hold the tab seeds `listed` itself.
    browser.on("Target.createTarget", [this](const Json& c) {
      if (create_reply_delay_ms >= 0) {
        if (create_reply_delay_ms > 0)
          browser.push_after(std::chrono::milliseconds(create_reply_delay_ms),
                             FakeBrowserSocket::reply(c, {{"targetId", created_id}}));
        return Replies{};
      }
      listed.push_back(created_id);
      return Replies{FakeBrowserSocket::reply(c, {{"targetId", created_id}})};
    });
    browser.on("Target.attachToTarget",
               [](const Json& c) { return Replies{FakeBrowserSocket::reply(c, {{"sessionId", "S1"}})}; });
    for (const char* m : {"Network.enable", "Network.setCacheDisabled", "Network.setBypassServiceWorker", "Page.enable",
                          "Fetch.enable", "Emulation.setDeviceMetricsOverride", "Network.setUserAgentOverride",
                          "Emulation.setTouchEmulationEnabled", "Fetch.continueRequest", "Fetch.failRequest"})
      browser.on(m, ok);
    // Before navigation the frame is about:blank with loader L0; afterwards it shows the site
    // under loader L1, matching the loaderId in the navigate reply and network events.
    browser.on("Page.getFrameTree", [this](const Json& c) {
      const Json frame = navigated ? Json{{"id", "F1"}, {"loaderId", "L1"}, {"url", r::QIV_URL()}}
                                   : Json{{"id", "F1"}, {"loaderId", "L0"}, {"url", "about:blank"}};
      return Replies{FakeBrowserSocket::reply(c, {{"frameTree", {{"frame", frame}}}})};
    });
    // Events are queued before the navigate reply. Refused pauses a logout document request in
    // Fetch and sends no network events; Reset fails request R1 and also puts the error text in
    // the reply; every other landing gets a 200 document response.
    browser.on("Page.navigate", [this](const Json& c) {
      navigated = true;
      Replies out;
      if (landing == Landing::Refused) {
        out.push_back(event("Fetch.requestPaused",
                            {{"requestId", "I1"}, {"networkId", "R1"}, {"frameId", "F1"}, {"resourceType", "Document"},
                             {"request", {{"url", r::QIV_URL() + "?p=logout"}, {"method", "GET"}}}}));
      } else {
        out.push_back(event("Network.requestWillBeSent", {{"requestId", "R1"}, {"type", "Document"}, {"frameId", "F1"},
                                                          {"loaderId", "L1"}, {"request", {{"url", r::QIV_URL()}}}}));
        if (landing == Landing::Reset)
          out.push_back(event("Network.loadingFailed", {{"requestId", "R1"}, {"errorText", "net::ERR_CONNECTION_RESET"}}));
        else
          out.push_back(event("Network.responseReceived", {{"requestId", "R1"}, {"type", "Document"}, {"frameId", "F1"},
                                                           {"loaderId", "L1"}, {"response", {{"status", 200}}}}));
      }
      Json result = {{"frameId", "F1"}, {"loaderId", "L1"}};
      if (landing == Landing::Reset) result["errorText"] = "net::ERR_CONNECTION_RESET";
      out.push_back(FakeBrowserSocket::reply(c, result));
      return out;
    });
    // The two page scripts are told apart by "challengeVisible:", which only the flag script
    // contains; Maintenance adds a maintenance signal, Bootstrap empties the login form while the
    // page stays complete.
    browser.on("Runtime.evaluate", [this](const Json& c) {
      const std::string expression = c["params"]["expression"];
      Json value;
      if (expression.find("challengeVisible:") != std::string::npos) {
        ++flag_reads;
        value = {{"challengeVisible", landing == Landing::Challenge}, {"bootstrapVisible", landing == Landing::Bootstrap}};
      } else {
        ++evidence_reads;
        value = ready_login_page(r::QIV_URL(), "Welcome");
        if (landing == Landing::Maintenance) value["maintenanceSignals"] = {"WEBSITE_SYSTEM_MAINTENANCE_ZH"};
        if (landing == Landing::Bootstrap) {
          value["login"] = Json::object();
          value["readyState"] = "complete";
        }
      }
      return Replies{FakeBrowserSocket::reply(c, {{"result", {{"type", "object"}, {"value", value}}}})};
    });
    // With `close_ignored` the browser answers success false and keeps the tab listed, so a check
    // that lists targets after closing finds one remaining.
    browser.on("Target.closeTarget", [this](const Json& c) {
      const std::string id = c["params"]["targetId"];
      if (!close_ignored) listed.erase(std::remove(listed.begin(), listed.end(), id), listed.end());
      return Replies{FakeBrowserSocket::reply(c, {{"success", !close_ignored}})};
    });
    // The bound page is always listed at the site address, followed by each probe tab still open
    // on about:blank.
    browser.on("Target.getTargets", [this](const Json& c) {
      Json infos = Json::array({{{"targetId", "BOUND"}, {"type", "page"}, {"url", r::QIV_URL()}}});
      for (const auto& id : listed) infos.push_back({{"targetId", id}, {"type", "page"}, {"url", "about:blank"}});
      return Replies{FakeBrowserSocket::reply(c, {{"targetInfos", infos}})};
    });
  }

  // The entry class is set to `PROBE_DOCUMENT` before every call; when hidden targets are
  // unsupported the check returns this class unchanged. The `bound` socket is passed in only so
  // tests can prove nothing is sent on it.
  std::string check() {
    tracker.maintenance_probe_detail = Json{{"entry_class", r::PROBE_DOCUMENT}};
    return r::_pc_verify_maintenance_bootstrap_landing(bound, nullptr, tracker, kContext);
  }
  // A method never sent yields `sent.size()`, which is larger than any real index.
  size_t index_of(const std::string& method) const {
    for (size_t i = 0; i < browser.sent.size(); ++i)
      if (browser.sent[i]["method"] == method) return i;
    return browser.sent.size();
  }
  const Json& detail() const { return tracker.maintenance_probe_detail; }

  // `browser` is the browser-level fake the probe connects to; `bound` stands for the page already
  // bound to the run.
  FakeBrowserSocket browser{time.clock};
  FakeBrowserSocket bound{time.clock};
  r::PCLoginPageTracker tracker;
  std::unique_ptr<ScopedHook<Json(const ci::BrowserDemand&)>> identity_hook;
  std::unique_ptr<ScopedHook<ci::FetchCdpJsonFn>> protocol_hook;
  std::unique_ptr<ScopedHook<r::BrowserSocketConnectFn>> connect_hook;
  long long pid = 77;
  bool hidden_supported = true;
  bool navigated = false;
  bool close_ignored = false;
  int create_reply_delay_ms = -1;  // -1: at once; 0: never; else after that long
  std::string created_id = "P1";
  std::vector<std::string> listed;  // probe tabs the browser lists
  Landing landing = Landing::Ready;
  // Counters of protocol reads, connects, closes and the two kinds of page script, checked against
  // the number of checks run.
  int protocol_reads = 0, connects = 0, closes = 0, flag_reads = 0, evidence_reads = 0;
};

// Runs all six landings on one tracker, resetting only the sent log and `navigated` between them,
// so the protocol is read once while each check still opens, connects, closes and cleans up its
// own tab.
TEST_F(HiddenLandingTest, VerdictsOfTheLanding) {
  struct Case {
    Landing landing;
    const char* word;
    Json stage, type;
  };
  using J = Json;
  const std::vector<Case> cases = {
      {Landing::Ready, r::PROBE_RECOVERY_CONFIRMED, nullptr, nullptr},
      {Landing::Maintenance, r::PROBE_MAINTENANCE, nullptr, nullptr},
      {Landing::Challenge, r::PROBE_CHALLENGE, nullptr, nullptr},
      {Landing::Bootstrap, r::PROBE_BOOTSTRAP, nullptr, nullptr},
      {Landing::Reset, r::PROBE_NETWORK_ERROR, "bootstrap_network", "net::ERR_CONNECTION_RESET"},
      {Landing::Refused, r::PROBE_UNKNOWN, "bootstrap_landing", "LANDING_WRITE_BLOCKED"},
  };
  for (const auto& c : cases) {
    // Labels failures with the verdict and, where one is expected, the error stage.
    SCOPED_TRACE(c.word + std::string(" ") + (c.stage.is_null() ? "" : c.stage.get<std::string>()));
    browser.sent.clear();
    navigated = false;
    landing = c.landing;
    const double started = time.seconds();
    EXPECT_EQ(check(), c.word);
    EXPECT_EQ(detail().value("error_stage", J()), c.stage);
    EXPECT_EQ(detail().value("error_type", J()), c.type);
    EXPECT_EQ(detail()["cleanup_status"], "PASS");
    EXPECT_EQ(detail()["temp_target_created"], 1);
    EXPECT_EQ(detail()["temp_target_closed"], 1);
    EXPECT_EQ(detail()["temp_target_remaining"], 0);
    EXPECT_TRUE(listed.empty());
    // Ready, Maintenance and Challenge are decided from the first page reads, so they must finish
    // within 3 s of fake time; the other three landings are not timed.
    const bool early = c.landing == Landing::Ready || c.landing == Landing::Maintenance || c.landing == Landing::Challenge;
    if (early) EXPECT_LT(time.seconds() - started, 3.0);
    // The paused logout request is failed rather than continued, counted as one blocked write.
    if (c.landing == Landing::Refused) EXPECT_EQ(detail()["blocked_writes"], 1);
  }
  EXPECT_EQ(protocol_reads, 1);  // asked once per tracker
  EXPECT_EQ(connects, 6);
  EXPECT_EQ(closes, 6);
  const std::string& out = output();
  EXPECT_EQ(count_of(out, "[PC维护探测] action=TEMP_TARGET_CLEANUP temp_target_created=1 temp_target_closed=1 "
                          "temp_target_remaining=0 status=PASS"),
            6)
      << out;
  // Five cases produce a response or failure for request R1; Refused never lets the document
  // request reach the network, so it prints no document result.
  EXPECT_EQ(count_of(out, "[PC维护探测] action=DOCUMENT_RESULT requestId=R1 frameId=F1 loaderId=L1 sequence=1 outcome="), 5)
      << out;
}

// The check may only drive the tab it created: no command reaches the bound socket, the session is
// set up and Fetch interception is on before navigating, and the tab is closed before targets are
// listed to confirm it is gone.
TEST_F(HiddenLandingTest, CommandOrderNeverTouchesTheBoundPage) {
  EXPECT_EQ(check(), r::PROBE_RECOVERY_CONFIRMED);
  EXPECT_TRUE(bound.sent.empty());
  ASSERT_FALSE(browser.sent.empty());
  EXPECT_EQ(browser.sent[0]["method"], "Target.createTarget");
  // The tab is created hidden, in the background, on about:blank.
  EXPECT_EQ(browser.sent[0]["params"], (Json{{"url", "about:blank"}, {"hidden", true}, {"background", true}}));
  EXPECT_EQ(browser.sent[1]["method"], "Target.attachToTarget");
  EXPECT_EQ(browser.sent[1]["params"], (Json{{"targetId", "P1"}, {"flatten", true}}));
  const std::vector<std::string> setup = {"Network.enable", "Network.setCacheDisabled", "Network.setBypassServiceWorker",
                                          "Page.enable", "Fetch.enable"};
  for (size_t i = 0; i < setup.size(); ++i) EXPECT_EQ(browser.sent[2 + i]["method"], setup[i]);
  EXPECT_LT(index_of("Fetch.enable"), index_of("Page.navigate"));
  EXPECT_LT(index_of("Emulation.setDeviceMetricsOverride"), index_of("Page.navigate"));
  EXPECT_LT(index_of("Target.closeTarget"), index_of("Target.getTargets"));
  for (const auto& command : browser.sent) {
    const std::string method = command["method"];
    // Target commands go to the browser itself and carry no session; every other command must name
    // session S1.
    const bool browser_level = method.rfind("Target.", 0) == 0;
    EXPECT_EQ(command.contains("sessionId"), !browser_level) << method;
    if (!browser_level) EXPECT_EQ(command["sessionId"], "S1");
    // No command may mention the bound page's id.
    EXPECT_EQ(command.dump().find("BOUND"), std::string::npos) << command.dump();
  }
  EXPECT_EQ(browser.sent_of("Page.navigate")[0]["params"], (Json{{"url", r::QIV_URL()}}));
  EXPECT_GE(flag_reads, 2);
  // Each page read runs the flag script and the evidence script together, at least twice in this
  // landing.
  EXPECT_EQ(flag_reads, evidence_reads);  // the evidence script has no "challengeVisible:"
}

// One scenario after another on the same fixture: unsupported hidden targets, a wrong browser
// process, a create answering with the bound page's id, and a close the browser ignores.
TEST_F(HiddenLandingTest, RefusedSetUpsAndFailedCleanups) {
  // No hidden targets: the caller's class, nothing opened, asked once per tracker.
  hidden_supported = false;
  // Two checks with a single protocol read: the unsupported answer is kept on the tracker, so no
  // connection or tab is ever made.
  EXPECT_EQ(check(), r::PROBE_DOCUMENT);
  EXPECT_EQ(check(), r::PROBE_DOCUMENT);
  EXPECT_EQ(protocol_reads, 1);
  EXPECT_EQ(connects, 0);
  EXPECT_EQ(detail()["error_type"], "HIDDEN_TARGET_UNSUPPORTED");
  EXPECT_EQ(detail()["cleanup_status"], "NOT_CREATED");
  EXPECT_NE(output().find("[PC维护探测] action=TEMP_TARGET_CLEANUP temp_target_created=0 temp_target_closed=0 "
                          "temp_target_remaining=0 status=NOT_CREATED"),
            std::string::npos);

  // Another browser process: the identity failure passes before any target is asked for.
  tracker.maintenance_hidden_probe_supported.reset();
  // The cached answer is cleared on the line above, so this check reads the protocol again.
  hidden_supported = true;
  pid = 78;
  // The identity error propagates before any command is sent to the browser.
  EXPECT_THROW(check(), ci::ChromeIdentityError);
  EXPECT_TRUE(browser.sent.empty());
  pid = 77;

  // The bound target's id comes back: never used, never closed.
  created_id = "BOUND";
  // An id equal to the bound page is never attached to or closed, and the verdict stays unknown.
  EXPECT_EQ(check(), r::PROBE_UNKNOWN);
  EXPECT_EQ(detail()["error_type"], "UNCONFIRMED_CREATED_TARGET");
  EXPECT_TRUE(browser.sent_of("Target.closeTarget").empty());
  EXPECT_TRUE(browser.sent_of("Target.attachToTarget").empty());

  // A tab that never goes away.
  created_id = "P1";
  // The close is answered without removing the tab, so cleanup fails with one tab remaining.
  close_ignored = true;
  EXPECT_EQ(check(), r::PROBE_UNKNOWN);
  EXPECT_EQ(detail()["error_stage"], "bootstrap_cleanup");
  EXPECT_EQ(detail()["error_type"], "TARGET_NOT_CLOSED");
  EXPECT_EQ(detail()["temp_target_remaining"], 1);
}

// A create that answers after its limit still names a tab the check must close; a create that
// never answers leaves a pending mark so the next check first sweeps leftover probe tabs.
TEST_F(HiddenLandingTest, AtabCreatedTooLateIsClosedAndAnUnansweredOneSweptNextTime) {
  // The create is answered 10.5 s after it was sent: after its 10 s limit.
  create_reply_delay_ms = 10500;
  created_id = "P9";
  listed = {"P9"};  // the browser did open it
  EXPECT_EQ(check(), r::PROBE_UNKNOWN);
  EXPECT_EQ(detail()["error_type"], "UNCONFIRMED_CREATED_TARGET");
  // The late id is closed right away, so cleanup passes and nothing is left pending.
  ASSERT_EQ(browser.sent_of("Target.closeTarget").size(), 1u);
  EXPECT_EQ(browser.sent_of("Target.closeTarget")[0]["params"]["targetId"], "P9");
  EXPECT_EQ(detail()["cleanup_status"], "PASS");
  EXPECT_TRUE(listed.empty());
  EXPECT_FALSE(r::_pc_unconfirmed_probe_target_pending());

  // Never answered: the next check first closes the left-over tab, then goes on as usual.
  browser.sent.clear();
  // With no reply the tab's id is never known: nothing can be closed now, so the check leaves a
  // pending mark.
  create_reply_delay_ms = 0;
  listed = {"P7"};
  EXPECT_EQ(check(), r::PROBE_UNKNOWN);
  EXPECT_TRUE(r::_pc_unconfirmed_probe_target_pending());
  EXPECT_TRUE(browser.sent_of("Target.closeTarget").empty());
  browser.sent.clear();
  create_reply_delay_ms = -1;
  created_id = "P1";
  navigated = false;
  // The next check starts by listing targets and closes the leftover "P7" (not the bound page)
  // before creating and later closing its own "P1".
  EXPECT_EQ(check(), r::PROBE_RECOVERY_CONFIRMED);
  EXPECT_FALSE(r::_pc_unconfirmed_probe_target_pending());
  EXPECT_EQ(browser.sent[0]["method"], "Target.getTargets");
  const auto closes_sent = browser.sent_of("Target.closeTarget");
  ASSERT_EQ(closes_sent.size(), 2u);
  EXPECT_EQ(closes_sent[0]["params"]["targetId"], "P7");
  EXPECT_EQ(closes_sent[1]["params"]["targetId"], "P1");
  EXPECT_TRUE(listed.empty());
}

}  // namespace
}  // namespace qiv::test
