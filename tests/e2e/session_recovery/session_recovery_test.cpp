// Bringing a lost page back on real Chromium: the site ends the session the way a site
// shows it, and the recovery binds the page afresh, logs in with the saved site account
// (or reuses the old session) and learns the new session from the page's own requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qiv_pc_mobile_runner/page_connection.hpp"
#include "qiv_pc_mobile_runner/page_state/login_state.hpp"
#include "qiv_pc_mobile_runner/recovery/session_recovery.hpp"
#include "session_recovery_ground.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
namespace b = qiv_single_bet_test_v1_5;
using ::testing::HasSubstr;
using ::testing::Not;

class SessionRecovery : public RecoveryTest {};

TEST_F(SessionRecovery, LoggedOutPageLogsInOnceAndLearnsTheNewSession) {
  r::PageSession page = bound_page();
  const std::string old_uid = b::site_session().session_uid;
  sim().control_post("/state", Json{{"logged_in", false}});
  ASSERT_TRUE(shows_login_form());

  LineCollector lines;
  r::PageSession recovered = r::recover_pc_session(page.ws, "PC Chrome/QIV会话不可用");
  const std::string out = lines.text();
  EXPECT_THAT(out, HasSubstr("[PC恢复] PC Chrome/QIV会话不可用"));
  EXPECT_THAT(out, HasSubstr("[PC恢复] 当前登录页状态=LOGIN_PAGE_READY；跳过旧会话复用，进入真正自动登录。"));
  EXPECT_THAT(out, HasSubstr("[PC自动登录] ✅ 已取得真实登录提交证据；第1次；证据=verified QIV login Network "
                             "request；进入 TRANSITIONING，最多等待 20 秒。"));
  EXPECT_THAT(out, HasSubstr("[PC恢复] ✅ 自动登录恢复成功；重试计数已清零，登录后页面与连续两次盘口健康检查均通过。"));
  expect_no_password(out);
  EXPECT_EQ(login_requests(), 1);
  EXPECT_EQ(b::site_session().session_uid, site_uid());
  EXPECT_NE(b::site_session().session_uid, old_uid);
  ASSERT_TRUE(recovered.ws);
  EXPECT_TRUE(recovered.ws->is_open());
  EXPECT_FALSE(page.ws->is_open());
}

TEST_F(SessionRecovery, StillLoggedInPageReusesTheOldSession) {
  r::PageSession page = bound_page();
  const b::SiteSession learned = b::site_session();

  LineCollector lines;
  r::PageSession recovered = r::recover_pc_session(page.ws, "数据通道中断");
  const std::string out = lines.text();
  EXPECT_THAT(out, HasSubstr("[PC恢复] ✅ 已在正确的 V3 Chrome target 上确认登录后页面，旧 QIV 会话复用成功。"));
  EXPECT_THAT(out, Not(HasSubstr("[PC自动登录]")));
  EXPECT_EQ(login_requests(), 0);
  EXPECT_EQ(b::site_session(), learned);
}

TEST_F(SessionRecovery, KickNoticeIsAcknowledgedBeforeTheLogin) {
  r::PageSession page = bound_page();
  sim().control_post("/state", Json{{"new_session", true}});  // the account logged in elsewhere
  ASSERT_TRUE(page_comes_to("!!document.getElementById('kick_ok_btn')"));

  LineCollector lines;
  r::PageSession recovered = r::recover_pc_session(page.ws, "PC Chrome/QIV会话不可用");
  const std::string out = lines.text();
  EXPECT_THAT(out, HasSubstr("[PC恢复] 当前为 KICK_ACK_REQUIRED；先处理站点正式踢线确认，再进入普通自动登录。"));
  EXPECT_THAT(out, HasSubstr("[PC登录状态] 踢线确认遮罩已消失，#btn_login 已成为真实可点击目标。"));
  EXPECT_THAT(out, HasSubstr("[PC恢复] ✅ 自动登录恢复成功；"));
  EXPECT_EQ(login_requests(), 1);
  EXPECT_EQ(b::site_session().session_uid, site_uid());
  expect_no_password(out);
}

TEST_F(SessionRecovery, BrokenLoginPageIsReloadedOnceThenLeftToTheOrchestrator) {
  r::PageSession page = bound_page();
  sim().control_post("/state", Json{{"logged_in", false}});
  ASSERT_TRUE(shows_login_form());
  // Every load of a site document from here on fails (the connection is reset).
  Json faults = Json::array();
  for (int i = 0; i < 64; ++i) faults.push_back(Json{{"kind", "reset"}, {"method", "GET"}, {"match", "/"}});
  sim().control_post("/faults", Json{{"faults", faults}});
  look("location.reload(), true");
  ASSERT_TRUE(page_comes_to("!document.getElementById('btn_login')"));

  LineCollector lines;
  std::string message;
  try {
    r::recover_pc_session(page.ws, "PC Chrome/QIV会话不可用");
  } catch (const r::PCLoginStateUnknown& e) {
    message = e.what();
  }
  sim().control_post("/faults/clear");
  const std::string out = lines.text();
  EXPECT_THAT(message, ::testing::StartsWith("LOGIN_PAGE_BROKEN在一次受控reload后仍未恢复；AUTO保持暂停")) << out;
  EXPECT_EQ(lines.count("[PC登录页恢复] LOGIN_PAGE_BROKEN；同一target/generation执行唯一一次受控Page.reload，AUTO保持暂停。"),
            1u)
      << out;
  EXPECT_EQ(login_requests(), 0);
}

TEST_F(SessionRecovery, TransitionPageBeyondTheWindowEndsTheWait) {
  sim().control_post("/state", Json{{"login_transition_ms", 600000}});
  r::PageSession page = bound_page();
  sim().control_post("/state", Json{{"logged_in", false}});
  ASSERT_TRUE(shows_login_form());

  LineCollector lines;
  std::string message;
  worker_ = std::thread([&, ws = page.ws] {
    try {
      r::recover_pc_session(ws, "PC Chrome/QIV会话不可用");
    } catch (const r::PCLoginStateUnknown& e) {
      message = e.what();
    } catch (const std::exception& e) {
      message = std::string("other: ") + e.what();
    }
  });
  // The first round inside the window may already see the neutral page (one line) or the
  // document still loading first (a second, "暂时 UNKNOWN", line when the reason changes).
  ASSERT_TRUE(lines.wait_for("[PC登录状态] TRANSITIONING")) << lines.text();
  ASSERT_TRUE(lines.wait_for("[PC登录过渡] V3 Chrome/target 复核通过，target ID 未变化")) << lines.text();
  clock_->jump(std::chrono::seconds(21));
  worker_.join();
  EXPECT_THAT(message, ::testing::StartsWith("登录过渡期限结束后网页状态仍为 UNKNOWN：")) << lines.text();
  EXPECT_EQ(login_requests(), 1);
}

}  // namespace
}  // namespace qiv::test
