// The quick-login pop-up on real Chromium: the strict test, the answer and its proof,
// in the simulator's shell and on pages of the test's own; and the check that the page
// shows the site.
#include <gmock/gmock.h>

#include "login_page_fixture.hpp"
#include "qiv_pc_mobile_runner/login/quick_login_popup.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "util/clock.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

class QuickLoginPopup : public LoginPageTest {
 protected:
  void shell_with_popup(const std::string& mode, bool sticky = false) {
    // The page is reopened even when it already shows the site, so the simulator's new popup state
    // is loaded.
    sim().control_post("/state", Json{{"logged_in", true}, {"quick_login_popup", true}, {"popup_sticky", sticky},
                                      {"login_page", {{"popup_mode", mode}}}});
    reopen(site_url());
  }
  bool answer() {
    ::testing::internal::CaptureStdout();
    // stdout is captured so tests can check the answer's log line, or that nothing was logged.
    const bool ok = r::pc_popup_no(ws(), pending());
    printed_ = ::testing::internal::GetCapturedStdout();
    return ok;
  }
  std::string printed_;
};

TEST_F(QuickLoginPopup, ShownPopupIsAnsweredAndProvenGone) {
  // The popup is answered and proven gone both in the top document and when it sits in an iframe.
  for (const char* mode : {"shown", "iframe"}) {
    SCOPED_TRACE(mode);
    shell_with_popup(mode);
    EXPECT_TRUE(r::pc_popup_visible(ws(), pending()));
    EXPECT_TRUE(answer());
    EXPECT_THAT(printed_, ::testing::HasSubstr("[PC自动登录] ✅ 已关闭简易密码弹窗。"));
    EXPECT_FALSE(r::pc_popup_visible(ws(), pending()));
  }
}

TEST_F(QuickLoginPopup, HiddenOrCoveredPopupIsNotClicked) {
  for (const char* mode : {"hidden", "covered"}) {
    SCOPED_TRACE(mode);
    shell_with_popup(mode);
    EXPECT_FALSE(r::pc_popup_visible(ws(), pending()));
    EXPECT_FALSE(answer());
    EXPECT_EQ(printed_, "");
    // The simulator still has the popup switched on, so no click reached it.
    EXPECT_EQ(sim().control_get("/state")["quick_login_popup"], true);
  }
}

TEST_F(QuickLoginPopup, PopupThatStaysIsReported) {
  shell_with_popup("shown", true);
  // The "no" click happens, but the sticky popup remains, so the answer is false and the log says
  // it keeps waiting.
  EXPECT_FALSE(answer());
  EXPECT_THAT(printed_, ::testing::HasSubstr("[PC自动登录] 已点击“否”，但弹窗仍在；继续等待。"));
  EXPECT_TRUE(r::pc_popup_visible(ws(), pending()));
}

TEST_F(QuickLoginPopup, WordingAndHitRules) {
  auto popup = [](const std::string& text, const std::string& button, const std::string& extra = "") {
    return "<div id=\"C_alert_confirm\" style=\"position:fixed;left:10px;top:10px;width:300px;height:160px\">" +
           text + "<button id=\"C_no_btn\">" + button + "</button></div>" + extra;
  };
  struct Case {
    const char* what;
    std::string body;
    bool visible;
  };
  // The button text counts after trimming blanks and line breaks, but any other character rejects
  // it. The text must name a simple password together with quick login; 快速登入 and 快速登录 both pass. A
  // hit on a child of the button counts.
  const Case cases[] = {
      {"blanks and line breaks around 否", popup("设置简易密码，下次快速登入", " \n否\n "), true},
      {"another character on the button", popup("设置简易密码，下次快速登入", "否 (N)"), false},
      {"simple password without quick login", popup("设置简易密码", "否"), false},
      {"hit on a child of the button",
       "<div id=\"C_alert_confirm\" style=\"position:fixed;left:10px;top:10px;width:300px;height:160px\">"
       "简易密码 快速登录<button id=\"C_no_btn\" style=\"padding:0\"><span style=\"display:inline-block;"
       "padding:10px 20px\">否</span></button></div>",
       true},
      {"a box outside the viewport",
       "<div id=\"C_alert_confirm\" style=\"position:fixed;left:-900px;top:10px;width:300px;height:160px\">"
       "简易密码 快速登录<button id=\"C_no_btn\">否</button></div>",
       false},
      {"opacity 0", "<div style=\"opacity:0\">" + popup("简易密码 快速登录", "否") + "</div>", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture("popup" + std::to_string(n++), c.body);
    EXPECT_EQ(r::pc_popup_visible(ws(), pending()), c.visible);
  }
}

TEST_F(QuickLoginPopup, EnsureSitePageNavigatesOnlyOffTheSite) {
  // With a fake clock the waits are measured in fake time. On a site page nothing is waited for;
  // off the site exactly 2 s pass.
  auto clock = std::make_shared<FakeClock>();
  auto previous = set_default_clock(clock);
  open(site_url("quiet"));
  const auto t0 = clock->monotonic();
  r::ensure_qiv_page(ws(), pending());
  EXPECT_EQ(clock->monotonic(), t0);

  open("about:blank");
  r::ensure_qiv_page(ws(), pending());
  EXPECT_EQ(clock->monotonic() - t0, std::chrono::seconds(2));
  // The previous clock is restored before the real-time polling below, which uses steady_clock to
  // wait up to 10 s for the navigation.
  set_default_clock(previous);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  Json href;
  while (std::chrono::steady_clock::now() < deadline) {
    href = eval("location.href");
    if (href == r::QIV_URL()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(href, r::QIV_URL());
}

}  // namespace
}  // namespace qiv::test
