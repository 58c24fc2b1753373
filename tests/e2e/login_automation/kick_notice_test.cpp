// The forced-logout notice on real Chromium: the strict probe on the simulator's login
// screen and on pages of the test's own, and its acknowledgement.
#include <gmock/gmock.h>

#include "login_page_fixture.hpp"
#include "qiv_pc_mobile_runner/login/kick_notice.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

class KickNotice : public LoginPageTest {
 protected:
  // Returns the kick probe's JSON. The tests compare it as a whole object, so an added or renamed
  // key fails them as well as a changed value.
  Json details() { return r::pc_kick_ack_details(ws(), pending()); }
  // Captures stdout around the whole call, so printed_ holds only what this one acknowledgement
  // logged. Tests pass 0.6 instead of the 6.0 default where the notice is meant to stay or go
  // wrong.
  bool acknowledge(double timeout = 6.0) {
    ::testing::internal::CaptureStdout();
    const bool ok = r::pc_acknowledge_kick(ws(), pending(), timeout);
    printed_ = ::testing::internal::GetCapturedStdout();
    return ok;
  }
  std::string printed_;
};

TEST_F(KickNotice, ShownNoticeIsProvenAndAcknowledged) {
  login_screen({{"kick", true}});
  // With only kick switched on, the simulator's notice passes every one of the eight detail
  // checks. That yields KICK_ACK_REQUIRED with the login button not clickable.
  EXPECT_EQ(details(), (Json{{"state", "KICK_ACK_REQUIRED"}, {"blockingVisible", true}, {"loginClickable", false},
                             {"rootVisible", true}, {"classPopupKick", true}, {"classOn", true},
                             {"inViewport", true}, {"semantic", true}, {"buttonVisible", true},
                             {"buttonHit", true}}));
  EXPECT_TRUE(acknowledge());
  EXPECT_THAT(printed_, ::testing::HasSubstr("[PC登录状态] 踢线确认遮罩已消失，#btn_login 已成为真实可点击目标。"));
  // After the acknowledgement the same probe must see no blocking layer and a clickable
  // #btn_login, not just a changed state.
  const Json after = details();
  EXPECT_EQ(after["state"], "NOT_REQUIRED");
  EXPECT_EQ(after["blockingVisible"], false);
  EXPECT_EQ(after["loginClickable"], true);
}

// Each variant still draws a blocking layer, but it lacks the class "on" or the log-in-again
// wording, so it is not proven. No click may follow: the notice must still have popup_kick and
// display block afterwards.
TEST_F(KickNotice, VariantsAreNotProvenAndNotClicked) {
  struct Case {
    const char* what;
    Json switches;
    bool blocking;
  };
  const Case cases[] = {
      {"without the class on", {{"kick", true}, {"kick_on", false}}, true},
      {"without the log-in-again wording", {{"kick", true}, {"kick_text", false}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    login_screen(c.switches);
    const Json d = details();
    EXPECT_EQ(d["state"], "NOT_REQUIRED");
    EXPECT_EQ(d["blockingVisible"], c.blocking);
    EXPECT_FALSE(acknowledge());
    // An empty capture shows that a refused acknowledgement logs nothing at all.
    EXPECT_EQ(printed_, "");
    EXPECT_EQ(eval("document.getElementById('alert_kick').classList.contains('popup_kick') && "
                   "getComputedStyle(document.getElementById('alert_kick')).display"),
              "block");
  }
  // An empty switch object leaves every default, including kick false, and the probe then reports
  // only three keys.
  login_screen(Json::object());
  EXPECT_EQ(details(), (Json{{"state", "ABSENT"}, {"blockingVisible", false}, {"loginClickable", true}}));
  EXPECT_FALSE(acknowledge());
}

TEST_F(KickNotice, NoticeThatStaysOrLeavesTheButtonCoveredIsNoSuccess) {
  login_screen({{"kick", true}, {"kick_staying", true}});
  // The notice never leaves, so the attempt logs that it will retry after the first try and ends
  // false.
  EXPECT_FALSE(acknowledge(0.6));
  EXPECT_THAT(printed_, ::testing::HasSubstr("[PC登录状态] 第1次踢线确认后遮罩仍存在；短暂等待后重试同一安全确认动作。"));
  EXPECT_EQ(details()["state"], "KICK_ACK_REQUIRED");

  // The notice goes but a layer still covers the login button: the second attempt's
  // opening probe no longer sees the notice, so nothing is clicked again.
  login_screen({{"kick", true}, {"kick_cover_after", true}});
  EXPECT_FALSE(acknowledge(0.6));
  // The covering layer is still in the page, which is why loginClickable stays false below while
  // the state is NOT_REQUIRED.
  EXPECT_EQ(eval("document.querySelectorAll('#login_cover').length"), 1);
  const Json d = details();
  EXPECT_EQ(d["state"], "NOT_REQUIRED");
  EXPECT_EQ(d["loginClickable"], false);
}

// Each case places a notice inside an #alert_show wrapper, so styles on that ancestor apply to it.
// The wording is split by a blank and a line break, yet the first case is still accepted.
TEST_F(KickNotice, StrictVisibilityAndGeometryRules) {
  const std::string notice =
      "<div id=\"alert_kick\" class=\"popup_kick on\" style=\"position:fixed;left:0;top:0;width:%W%px;"
      "height:200px;background:#fff;%ROOT%\">请 重新\n登入<button id=\"kick_ok_btn\" style=\"%BTN%\">确定</button>"
      "</div>";
  auto page = [&](const std::string& wrapper_style, const std::string& root_style, const std::string& button_style,
                  int width = 300, const std::string& extra = "") {
    std::string n = notice;
    // Each placeholder appears once, and the lengths 3, 6 and 5 match "%W%", "%ROOT%" and "%BTN%".
    // Only that single occurrence is replaced.
    n.replace(n.find("%W%"), 3, std::to_string(width));
    n.replace(n.find("%ROOT%"), 6, root_style);
    n.replace(n.find("%BTN%"), 5, button_style);
    return "<div id=\"alert_show\" style=\"" + wrapper_style + "\">" + n + "</div>" + extra;
  };
  struct Case {
    const char* what;
    std::string body;
    std::string state;
    bool blocking;
  };
  // A 300 px wide notice passes and a 99 px one fails. A tiny, covered or outside button leaves
  // the notice blocking but not proven. An ancestor's visibility:hidden is overridden by the
  // notice's own visibility:visible.
  const Case cases[] = {
      {"ancestor visibility hidden, notice visible", page("visibility:hidden", "visibility:visible", "visibility:visible"),
       "KICK_ACK_REQUIRED", true},
      {"ancestor display none", page("display:none", "", ""), "NOT_REQUIRED", false},
      {"ancestor opacity 0", page("opacity:0", "", ""), "NOT_REQUIRED", false},
      {"99 wide", page("", "", "", 99), "NOT_REQUIRED", false},
      {"tiny button", page("", "", "width:6px;height:6px;padding:0;border:0;font-size:1px"), "NOT_REQUIRED", true},
      {"covered button", page("", "", "", 300,
                              "<div style=\"position:fixed;left:0;top:0;width:400px;height:400px;z-index:9\"></div>"),
       "NOT_REQUIRED", true},
      {"button outside the notice",
       "<div id=\"alert_kick\" class=\"popup_kick on\" style=\"position:fixed;left:0;top:0;width:300px;"
       "height:200px\">请重新登录</div><button id=\"kick_ok_btn\" style=\"margin-top:250px\">确定</button>",
       "NOT_REQUIRED", true},
  };
  // The counter gives each case its own fixture name (kick0, kick1, …), so every case loads a
  // fresh document.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture("kick" + std::to_string(n++), c.body);
    const Json d = details();
    EXPECT_EQ(d["state"], c.state) << d.dump();
    EXPECT_EQ(d["blockingVisible"], c.blocking) << d.dump();
  }
}

}  // namespace
}  // namespace qiv::test
