// The structural snapshot of the bound page and the hard-login-error check, run by real
// Chromium on the simulator's page states.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "qiv_pc_mobile_runner/page_state/network_diagnostics.hpp"
#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"
#include "support/site_page.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
namespace b = qiv_single_bet_test_v1_5;

// Every test uses the one shared site page and its socket. TearDown clears the simulator's page
// state so the next test starts from the default page.
class PageEvidence : public ::testing::Test {
 protected:
  void SetUp() override { page_ = &shared_site_page(); }
  void TearDown() override { sim().control_post("/state", Json{{"page_state", nullptr}}); }

  SimProcess& sim() { return page_->site->sim(); }
  platform::WebSocket& ws() { return *page_->ws; }
  // Events that arrive while a call waits for its reply are queued here, and the queue is shared
  // by all calls on the page.
  b::PendingEventQueue* pending() { return &page_->pending; }

  // Shows `state` at the site root and waits until the page (frames included) has
  // loaded, or only until it is open when `complete` is false.
  void show(const Json& state, bool complete = true) {
    // The page state is reset to null before the new state is posted.
    sim().control_post("/state", Json{{"page_state", nullptr}});
    sim().control_post("/state", Json{{"page_state", state}});
    // A counter in the query makes each URL new, so the URL check below cannot match the page
    // already shown. For example, the third call loads ?view=3.
    const std::string url = page_->site->site_url() + "?view=" + std::to_string(++views_);
    b::cdp_call(ws(), "Page.navigate", Json{{"url", url}}, pending(), 10);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        // Evaluation errors while the document is being replaced are caught, and the check is
        // retried every 100 ms for up to 20 s.
        const Json now = r::_pc_eval(ws(), pending(), "[location.href, document.readyState]", 5);
        // With complete false, reaching the URL is enough, which lets a test observe a page whose
        // script is held back.
        if (now[0] == url && (!complete || now[1] == "complete")) return;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // FAIL returns from show only, so the caller's snapshot still runs.
    FAIL() << "the page did not load " << state.dump();
  }
  Json snapshot() { return r::_pc_top_page_evidence(ws(), pending()); }
  Json summary(const Json& state) {
    show(state);
    return r::_pc_login_evidence_summary(snapshot());
  }
  Json hard_error() { return r::pc_hard_login_error_details(ws(), pending()); }

  // Every message the page socket delivers while `method` runs (up to `timeout`, a
  // time-out is no failure) and then for `settle` more.
  void call_watching(std::vector<Json>& seen, const std::string& method, const Json& params, double timeout,
                     std::chrono::milliseconds settle = std::chrono::milliseconds(0)) {
    // The observer receives the messages that the call reads while waiting for its reply, so
    // events that arrive mid-call are kept in seen.
    const b::EventObserver watch = [&seen](const Json& m) { seen.push_back(m); };
    // A timeout or CDP error is expected here, for example a navigate to a document the simulator
    // holds back, and is not a failure.
    try {
      b::cdp_call(ws(), method, params, pending(), timeout, watch);
    } catch (const b::CdpTimeout&) {
    } catch (const b::CdpError&) {
    }
    // With settle 0, the loop does not run. Each receive blocks until a message arrives or the
    // socket's receive timeout passes.
    const auto until = std::chrono::steady_clock::now() + settle;
    while (std::chrono::steady_clock::now() < until) {
      try {
        seen.push_back(Json::parse(ws().receive_text()));
      } catch (const platform::WebSocketTimeout&) {
      }
    }
  }
  // The request id of the first request whose URL contains `part`.
  static std::string request_id(const std::vector<Json>& seen, const std::string& part) {
    // Returns an empty id when nothing matched, and callers assert against that.
    for (const Json& m : seen) {
      if (m.value("method", "") == "Network.requestWillBeSent" &&
          m["params"]["request"].value("url", "").find(part) != std::string::npos) {
        return m["params"].value("requestId", "");
      }
    }
    return "";
  }
  // True when a loadingFailed event carries that request id.
  static bool load_failed(const std::vector<Json>& seen, const std::string& id) {
    for (const Json& m : seen) {
      if (m.value("method", "") == "Network.loadingFailed" && m["params"].value("requestId", "") == id) return true;
    }
    return false;
  }

  SitePage* page_ = nullptr;
  int views_ = 0;
};

TEST_F(PageEvidence, SnapshotHasEveryKeyInOrder) {
  show(Json{{"screen", "login"}});
  const Json top = snapshot();
  std::vector<std::string> keys;
  for (auto it = top.begin(); it != top.end(); ++it) keys.push_back(it.key());
  // The expected keys are not in alphabetical order, so this passes only if the Json type keeps
  // keys in insertion order.
  EXPECT_EQ(keys, (std::vector<std::string>{"documentUrl", "title", "readyState", "login", "loginButtonHitTest",
                                            "loginButtonEnabled", "loadingOverlayVisible", "authenticated", "kick",
                                            "maintenanceSignals", "maintenanceSources", "readableFrames",
                                            "frameDetails", "inaccessibleFrames"}));
  EXPECT_EQ(top["title"], "QIV 体育");
  EXPECT_EQ(top["readyState"], "complete");
  EXPECT_EQ(top["login"], (Json{{"user", true}, {"password", true}, {"submit", true}}));
  EXPECT_EQ(top["loginButtonHitTest"], true);
  EXPECT_EQ(top["loginButtonEnabled"], true);
  EXPECT_EQ(top["loadingOverlayVisible"], false);
  EXPECT_EQ(top["kick"], (Json{{"required", false}, {"blockingVisible", false}, {"loginClickable", true}}));
  EXPECT_EQ(top["maintenanceSignals"], Json::array());
  EXPECT_EQ(top["frameDetails"], Json::array());
  EXPECT_EQ(r::_pc_login_evidence_summary(top)["login_controls"], true);
}

TEST_F(PageEvidence, SiteShellGroups) {
  // Each case lists the element ids present in the shell and the expected group flags. For
  // example, the classic ids without header_show match neither group, and the mobile ids need
  // live_page for group B.
  const struct {
    const char* what;
    Json ids;
    bool group_a, group_b;
  } cases[] = {
      {"classic shell", Json::array({"home_show", "menu_acc_page", "header_show"}), true, false},
      {"classic shell without its header", Json::array({"home_show", "menu_acc_page"}), false, false},
      {"mobile shell without a market page", Json::array({"main", "bottom_show", "menu_betslip", "menu_todaywagers"}),
       false, false},
      {"mobile shell on the live page",
       Json::array({"main", "bottom_show", "menu_betslip", "menu_todaywagers", "live_page"}), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Json s = summary(Json{{"screen", "shell"}, {"shell_ids", c.ids}});
    EXPECT_EQ(s["authenticated_group_A"], c.group_a);
    EXPECT_EQ(s["authenticated_group_B"], c.group_b);
    // A shell page never reports login controls in these cases.
    EXPECT_EQ(s["login_controls"], false);
  }
  // An element that is present but not displayed does not count.
  const Json s = summary(Json{{"screen", "shell"},
                              {"shell_ids", Json::array({"home_show", "menu_acc_page"})},
                              {"shell_hidden", Json::array({"header_show"})}});
  EXPECT_EQ(s["authenticated_group_A"], false);
}

TEST_F(PageEvidence, LoadingLayersAndTheLoginButton) {
  // hit, enabled and overlay are the expected values of the three snapshot fields. The 10 % and 5
  // % cases sit on either side of the coverage at which a fixed spinner counts as an overlay.
  const struct {
    const char* what;
    Json state;
    bool hit, enabled, overlay;
  } cases[] = {
      {"spinner over the button", Json{{"screen", "login"}, {"layer", "spinner"}}, false, true, true},
      {"aria-busy layer over the button", Json{{"screen", "login"}, {"layer", "aria_busy"}}, false, true, true},
      {"loading wrapper holding the button", Json{{"screen", "login"}, {"layer", "wrapper"}}, true, true, true},
      {"disabled button", Json{{"screen", "login"}, {"button_disabled", true}}, true, false, false},
      {"fixed spinner over 10 % of the viewport", Json{{"screen", "shell"}, {"spinner_cover", 10}}, false, false,
       true},
      {"fixed spinner over 5 % of the viewport", Json{{"screen", "shell"}, {"spinner_cover", 5}}, false, false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    show(c.state);
    const Json top = snapshot();
    EXPECT_EQ(top["loginButtonHitTest"], c.hit);
    EXPECT_EQ(top["loginButtonEnabled"], c.enabled);
    EXPECT_EQ(top["loadingOverlayVisible"], c.overlay);
  }
}

TEST_F(PageEvidence, ReadyStateHeldAtLoading) {
  // Shown without waiting for complete, because the held script keeps the document loading.
  // Releasing it lets the document finish, which is polled for up to 10 s.
  show(Json{{"screen", "login"}, {"held_script", true}}, false);
  EXPECT_EQ(snapshot()["readyState"], "loading");
  sim().control_post("/state", Json{{"page_state", {{"release", true}}}});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  Json top;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    top = snapshot();
  } while (top["readyState"] != "complete" && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(top["readyState"], "complete");
}

TEST_F(PageEvidence, ForcedLogoutNotice) {
  // The login screen's notice (site_login.py), with and without the class "on".
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "with on" : "without on");
    // Logs out and shows the notice. The last line of the test restores the login and the default
    // notice settings for later tests.
    sim().control_post("/state", Json{{"page_state", nullptr},
                                      {"logged_in", false},
                                      {"login_page", {{"kick", true}, {"kick_on", on}}}});
    const std::string url = page_->site->site_url() + "?kick=" + std::to_string(++views_);
    b::cdp_call(ws(), "Page.navigate", Json{{"url", url}}, pending(), 10);
    Json kick;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      try {
        const Json top = snapshot();
        // kick is taken only once the new URL has reached complete, so a value from the previous
        // document is ignored. Snapshot errors during navigation are retried.
        if (top["documentUrl"] == url && top["readyState"] == "complete") kick = top["kick"];
      } catch (const std::exception&) {
      }
    } while (kick.is_null() && std::chrono::steady_clock::now() < deadline);
    // The notice is blocking in both cases, but it is required only with the on class.
    EXPECT_EQ(kick["required"], on);
    EXPECT_EQ(kick["blockingVisible"], true);
  }
  sim().control_post("/state", Json{{"logged_in", true}, {"login_page", {{"kick", false}, {"kick_on", true}}}});
}

TEST_F(PageEvidence, MaintenanceTextsInFrames) {
  const std::string text = "网站正在进行系统维护";
  show(Json{{"screen", "login"}, {"maintenance", {{"depth", 4}, {"text", text}}}});
  Json top = snapshot();
  // Text in the frame at depth 4 is read, and the full phrase gives two signals. At depth 5 the
  // frame is counted but not read, so text is read down to depth 4.
  EXPECT_EQ(top["maintenanceSignals"], Json::array({"WEBSITE_SYSTEM_MAINTENANCE_ZH", "SYSTEM_MAINTENANCE_ZH"}));
  ASSERT_EQ(top["maintenanceSources"].size(), 1u);
  EXPECT_EQ(top["maintenanceSources"][0]["depth"], 4);
  EXPECT_EQ(top["maintenanceSources"][0]["signals"], top["maintenanceSignals"]);
  EXPECT_EQ(top["readableFrames"], 4);
  EXPECT_TRUE(r::pc_maintenance_detected(top["maintenanceSignals"]));

  show(Json{{"screen", "login"}, {"maintenance", {{"depth", 5}, {"text", text}}}});
  top = snapshot();
  EXPECT_EQ(top["maintenanceSignals"], Json::array());
  EXPECT_EQ(top["readableFrames"], 5);  // the fifth frame is counted, its text not read
  EXPECT_EQ(top["frameDetails"].size(), 5u);

  // Hidden text in a frame gives no signal, although the frame is still counted.
  show(Json{{"screen", "login"}, {"maintenance", {{"depth", 1}, {"text", text}, {"hidden", true}}}});
  top = snapshot();
  EXPECT_EQ(top["maintenanceSignals"], Json::array());
  EXPECT_EQ(top["readableFrames"], 1);

  show(Json{{"screen", "login"}, {"maintenance", {{"depth", 0}, {"text", "系统维护"}}}});
  top = snapshot();
  // The shorter phrase at depth 0 gives only the second signal, which on its own does not count as
  // maintenance.
  EXPECT_EQ(top["maintenanceSignals"], Json::array({"SYSTEM_MAINTENANCE_ZH"}));
  EXPECT_EQ(top["maintenanceSources"][0]["depth"], 0);
  EXPECT_FALSE(r::pc_maintenance_detected(top["maintenanceSignals"]));

  // The English text spans a newline and runs of spaces and still matches both phrases.
  const std::string english = "System \n  Maintenance, service disruption   period";
  show(Json{{"screen", "login"}, {"maintenance", {{"depth", 2}, {"text", english}}}});
  top = snapshot();
  EXPECT_EQ(top["maintenanceSignals"], Json::array({"SYSTEM_MAINTENANCE_EN", "SERVICE_DISRUPTION_PERIOD_EN"}));
  EXPECT_TRUE(r::pc_maintenance_detected(top["maintenanceSignals"]));
}

TEST_F(PageEvidence, CrossOriginFrameIsCountedNotRead) {
  // A frame from the second host cannot be read from the top document, so it is counted as
  // inaccessible and listed with readyState UNKNOWN.
  show(Json{{"screen", "login"}, {"cross_origin_frame", true}});
  const Json top = snapshot();
  EXPECT_EQ(top["inaccessibleFrames"], 1);
  EXPECT_EQ(top["readableFrames"], 0);
  EXPECT_EQ(top["frameDetails"],
            Json::array({Json{{"readable", false},
                              {"url", "https://" + page_->site->second_host() + "/page_state/frame?level=0"},
                              {"readyState", "UNKNOWN"}}}));
}

TEST_F(PageEvidence, HardLoginErrors) {
  const struct {
    const char* what;
    Json state;
    Json expected;
  } cases[] = {
      {"password dialog beside a captcha image",
       Json{{"dialog", {{"text", "密碼錯誤"}}}, {"captcha_image", true}},
       Json{{"hard", true}, {"category", "PASSWORD_ERROR"}}},
      {"captcha image alone", Json{{"captcha_image", true}}, Json{{"hard", true}, {"category", "CAPTCHA_REQUIRED"}}},
      {"input of class Verify alone", Json{{"verify_input", true}},
       Json{{"hard", true}, {"category", "CAPTCHA_REQUIRED"}}},
      {"account blocked", Json{{"dialog", {{"text", "账号已被冻结"}}}},
       Json{{"hard", true}, {"category", "ACCOUNT_BLOCKED"}}},
      {"hidden alert", Json{{"dialog", {{"text", "密码错误"}, {"mode", "hidden"}}}},
       Json{{"hard", false}, {"category", nullptr}}},
      {"alert at opacity 0", Json{{"dialog", {{"text", "密码错误"}, {"mode", "opacity0"}}}},
       Json{{"hard", false}, {"category", nullptr}}},
      {"alert of 3 by 3 pixels", Json{{"dialog", {{"text", "密码错误"}, {"mode", "tiny"}}}},
       Json{{"hard", false}, {"category", nullptr}}},
      {"plain login page", Json::object(), Json{{"hard", false}, {"category", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json state = c.state;
    state["screen"] = "login";
    show(state);
    EXPECT_EQ(hard_error(), c.expected);
  }

  // Text typed into the password field is a value, never read.
  show(Json{{"screen", "login"}});
  // The password field is focused and text is inserted as typing. A length of 4 confirms the text
  // landed, and neither the error check nor the maintenance scan may pick it up.
  r::_pc_eval(ws(), pending(), "document.getElementById('pwd').focus(), true");
  b::cdp_call(ws(), "Input.insertText", Json{{"text", "密码错误"}}, pending(), 5);
  ASSERT_EQ(r::_pc_eval(ws(), pending(), "document.getElementById('pwd').value.length"), 4);
  EXPECT_EQ(hard_error(), (Json{{"hard", false}, {"category", nullptr}}));
  EXPECT_EQ(snapshot()["maintenanceSignals"], Json::array());
}

TEST_F(PageEvidence, AbandonedSiteDocumentMarksTheLoginPageFailed) {
  // The simulator holds the site document back; the page is sent elsewhere meanwhile.
  sim().add_fault(Json{{"match", "held_document"}, {"kind", "hang"}, {"seconds", 5}});
  std::vector<Json> seen;
  call_watching(seen, "Page.navigate", Json{{"url", page_->site->site_url() + "held_document"}}, 1.5);
  call_watching(seen, "Page.navigate", Json{{"url", "about:blank"}}, 5, std::chrono::milliseconds(1000));
  const std::string id = request_id(seen, "held_document");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(load_failed(seen, id));

  r::PCLoginPageTracker tracker;
  r::_pc_collect_login_network_diagnostics(seen, tracker);
  EXPECT_TRUE(tracker.network_failure);
  // An aborted document load counts as a network failure and keeps the browser's error text and
  // the request's URL and type.
  EXPECT_EQ(tracker.network_error_text, "net::ERR_ABORTED");
  EXPECT_EQ(tracker.network_requests[id]["url"], page_->site->site_url() + "held_document");
  EXPECT_EQ(tracker.network_requests[id]["type"], "Document");
}

TEST_F(PageEvidence, StoppedSiteScriptDoesNot) {
  std::vector<Json> seen;
  sim().control_post("/state", Json{{"page_state", {{"screen", "login"}, {"held_script", true}}}});
  // Navigation waits on the held script, and stopping the load then fails that script request.
  call_watching(seen, "Page.navigate", Json{{"url", page_->site->site_url() + "?view=script"}}, 5,
                std::chrono::milliseconds(1000));
  call_watching(seen, "Page.stopLoading", Json::object(), 5, std::chrono::milliseconds(1000));
  // The script is released so the simulator does not keep holding it.
  sim().control_post("/state", Json{{"page_state", {{"release", true}}}});
  const std::string id = request_id(seen, "held.js");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(load_failed(seen, id));

  r::PCLoginPageTracker tracker;
  r::_pc_collect_login_network_diagnostics(seen, tracker);
  EXPECT_EQ(tracker.network_requests[id]["type"], "Script");
  // A failed Script request is recorded with its type but, unlike the aborted document above, does
  // not set network_failure.
  EXPECT_FALSE(tracker.network_failure);
}

}  // namespace
}  // namespace qiv::test
