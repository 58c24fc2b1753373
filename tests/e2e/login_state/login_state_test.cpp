// The login-state classifier on real pages: real Chromium on the site simulator's page
// states and login screen, the snapshot and the pierced probe both real.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>
#include <string>
#include <thread>

#include "qiv_pc_mobile_runner/login_state/login_state_classifier.hpp"
#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "support/site_page.hpp"
#include "util/clock.hpp"
#include "util/hook_slot.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
namespace b = qiv_single_bet_test_v1_5;

// Fixture for tests that all share one site page. SetUp clears state left by an earlier test, and
// TearDown restores the simulator to logged in, with no page state, no kick notice and no faults,
// so every test starts from the same site.
class LoginStateOnPages : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = &shared_site_page();
    // Login page trackers are reset so that state tracked across classifications, such as the
    // maintenance latch or the loading clock, does not carry over from the previous test; leftover
    // queued events are dropped for the same reason.
    r::_reset_login_page_trackers();
    page_->pending.clear();
  }
  void TearDown() override {
    sim().control_post("/state", Json{{"page_state", nullptr},
                                      {"logged_in", true},
                                      {"login_page", {{"kick", false}, {"kick_on", true}}}});
    sim().control_post("/faults/clear", Json::object());
  }

  SimProcess& sim() { return page_->site->sim(); }

  // Opens `url` and waits until the top document is there (loaded when `complete`).
  void open(const std::string& url, bool complete = true) {
    // Navigates, then polls href and readyState every 100 ms for up to 20 s. Eval errors while the
    // document is being replaced are swallowed and retried. An empty url accepts any href, and
    // complete=false accepts any readyState, so a page that never finishes loading can still be
    // opened.
    b::cdp_call(*page_->ws, "Page.navigate", Json{{"url", url}}, &page_->pending, 10);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        const Json now = r::_pc_eval(*page_->ws, &page_->pending, "[location.href, document.readyState]", 5);
        if ((now[0] == url || url.empty()) && (!complete || now[1] == "complete")) return;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "the page did not load " << url;
  }
  // Shows the page state `state` at the site root.
  void show(const Json& state, bool complete = true) {
    sim().control_post("/state", Json{{"page_state", nullptr}});
    sim().control_post("/state", Json{{"page_state", state}});
    // The counter gives each call a new URL (?view=1, then ?view=2), so open cannot be satisfied
    // by the page already showing from an earlier show in the same test.
    open(page_->site->site_url() + "?view=" + std::to_string(++views_), complete);
  }
  Json classify() {
    // Stdout is captured into out_ so tests can check lines the classifier prints, such as the
    // maintenance ENTER and EXIT lines.
    testing::internal::CaptureStdout();
    Json d = r::pc_login_state_details(*page_->ws, &page_->pending);
    out_ = testing::internal::GetCapturedStdout();
    return d;
  }

  SitePage* page_ = nullptr;
  std::string out_;
  int views_ = 0;
};

TEST_F(LoginStateOnPages, ShellGroupAIsLoggedIn) {
  show(Json{{"screen", "shell"}, {"shell_ids", {"home_show", "header_show", "body_show", "menu_acc_page"}}});
  const Json d = classify();
  EXPECT_EQ(d["state"], "LOGGED_IN");
  EXPECT_TRUE(text::ends_with(d["reason"].get<std::string>(), "authenticated_group_A")) << d["reason"];
}

TEST_F(LoginStateOnPages, SpinnerOverTheButtonIsLoading) {
  show(Json{{"screen", "login"}, {"layer", "spinner"}});
  const Json d = classify();
  EXPECT_EQ(d["state"], "LOGIN_PAGE_LOADING");
  EXPECT_TRUE(text::contains(d["reason"].get<std::string>(), "loading overlay/Spinner covers the login page"))
      << d["reason"];
}

TEST_F(LoginStateOnPages, ShellWithoutControlsIsACleanUnknown) {
  show(Json{{"screen", "shell"}, {"shell_ids", Json::array()}});
  const Json d = classify();
  EXPECT_EQ(d["state"], "UNKNOWN");
  EXPECT_EQ(d["reason"], "neither login controls nor authenticated QIV shell were proven");
}

TEST_F(LoginStateOnPages, KickNoticeOverAReadyForm) {
  sim().control_post("/state", Json{{"page_state", nullptr}, {"logged_in", false}, {"login_page", {{"kick", true}}}});
  open(page_->site->site_url() + "?kick=1");
  EXPECT_EQ(classify()["state"], "KICK_ACK_REQUIRED");
}

TEST_F(LoginStateOnPages, ResetPageLoadIsBroken) {
  // Every load of the page is reset: the browser may retry a reset connection on its own,
  // and a retry that got the page would leave nothing broken to see.
  Json resets = Json::array();
  for (int i = 0; i < 20; ++i) resets.push_back(Json{{"match", "reset_page"}, {"kind", "reset"}});
  sim().control_post("/faults", Json{{"faults", resets}});
  try {
    // The navigation itself may fail with a CDP error on the reset connection; that is expected,
    // and only the classification afterwards matters.
    b::cdp_call(*page_->ws, "Page.navigate", Json{{"url", page_->site->site_url() + "reset_page"}}, &page_->pending, 10);
  } catch (const b::CdpError&) {
  }
  Json d;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 200 ms for up to 10 s, because the broken state shows only once the failed load
  // has surfaced in the page; the last classification is kept for the failure message.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    d = classify();
  } while (d["state"] != "LOGIN_PAGE_BROKEN" && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(d["state"], "LOGIN_PAGE_BROKEN") << d.dump();
}

TEST_F(LoginStateOnPages, MaintenanceEntersThenThePlainLoginPageLeaves) {
  show(Json{{"screen", "login"}, {"maintenance", {{"depth", 0}, {"text", "网站正在进行系统维护"}}}});
  const Json entered = classify();
  EXPECT_EQ(entered["state"], "WEBSITE_MAINTENANCE");
  EXPECT_NE(out_.find("[PC维护] ENTER WEBSITE_MAINTENANCE"), std::string::npos) << out_;

  show(Json{{"screen", "login"}});
  const Json left = classify();
  EXPECT_EQ(left["state"], "LOGIN_PAGE_READY") << left.dump();
  EXPECT_NE(out_.find("[PC维护] EXIT WEBSITE_MAINTENANCE"), std::string::npos) << out_;
}

TEST_F(LoginStateOnPages, HeldBackPageTurnsBrokenOnTheLoadingClock) {
  // complete=false because the held script keeps the page from reaching "complete", so open would
  // otherwise fail after 20 s.
  show(Json{{"screen", "login"}, {"held_script", true}}, false);
  // The fake clock is installed after the page is shown, so only the classifications run on it: at
  // 0 s and 10 s the page is still loading, and at 20 s it is broken.
  auto clock = std::make_shared<FakeClock>();
  auto previous = set_default_clock(clock);
  std::vector<std::string> states;
  for (int i = 0; i < 3; ++i) {
    if (i) clock->advance(std::chrono::seconds(10));
    states.push_back(classify()["state"]);
  }
  // The previous clock is restored before the held script is released, so the rest of the suite
  // runs on the real clock and the page can finish loading.
  set_default_clock(previous);
  sim().control_post("/state", Json{{"page_state", {{"release", true}}}});
  EXPECT_EQ(states, (std::vector<std::string>{"LOGIN_PAGE_LOADING", "LOGIN_PAGE_LOADING", "LOGIN_PAGE_BROKEN"}));
}

TEST_F(LoginStateOnPages, TopOnlySendsNoPiercedDocumentRequest) {
  show(Json{{"screen", "shell"}, {"shell_ids", Json::array()}});
  std::vector<std::string> methods;
  // Every CDP method sent while the hook is in scope is recorded, and each call still goes to the
  // direct call, so the page behaves as it would without the hook.
  ScopedHook<b::CdpCallFn> watch(
      b::cdp_call_slot(), [&methods](platform::WebSocket& ws, const std::string& method, const Json& params,
                                     b::PendingEventQueue* pending, double timeout, const b::EventObserver& o) {
        methods.push_back(method);
        return b::cdp_call_direct(ws, method, params, pending, timeout, o);
      });
  // With the third argument true, only the top document is checked: the result must come without
  // any DOM.getDocument request, while a full classify sends at least one.
  const Json top = r::pc_login_state_details(*page_->ws, &page_->pending, true);
  EXPECT_EQ(top["reason"], "top document has not exposed login or authenticated controls yet");
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "DOM.getDocument"), 0);
  classify();
  EXPECT_GE(std::count(methods.begin(), methods.end(), "DOM.getDocument"), 1);
}

}  // namespace
}  // namespace qiv::test
