// The login wait on real Chromium with the test clock: rejected submits are retried 30 s,
// then 120 s apart and stop after the fifth; a hard login error stops at once; a button
// that sends nothing never counts; the manual-login wait only watches until a person has
// logged in through the page. No real wait: the test moves the wall clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "qiv_pc_mobile_runner/page_state/login_state.hpp"
#include "qiv_pc_mobile_runner/recovery/session_recovery.hpp"
#include "session_recovery_ground.hpp"
#include "util/console_io.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
namespace b = qiv_single_bet_test_v1_5;
using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::seconds;

constexpr const char* kEvidence = "[PC自动登录] ✅ 已取得真实登录提交证据；第";
constexpr const char* kWindowPassed = "[PC登录状态] TRANSITIONING -> LOGGED_OUT：";
constexpr const char* kManualWindow =
    "[PC恢复] HARD_LOGIN_ERROR 仍未解除；30秒后继续只读复核，不自动提交登录。";
constexpr const char* kManualDone = "[PC恢复] ✅ 已检测到人工恢复的 LOGGED_IN 页面和健康会话。";

class LoginWait : public RecoveryTest {
 protected:
  // The site refuses the saved account with `error_text`; the page shows the login form.
  r::PageSession logged_out_with_wrong_account(const std::string& error_text) {
    sim().control_post("/state", Json{{"login_page",
                                       {{"error_text", error_text},
                                        {"account", {{"username", kUser}, {"password", "pw-Person-1"}}}}}});
    r::PageSession page = bound_page();
    sim().control_post("/state", Json{{"logged_in", false}});
    EXPECT_TRUE(shows_login_form());
    return page;
  }
  // Runs the recovery on the worker; the hard login error it ends with, if any.
  void start_recovery(r::PageSession& page) {
    worker_ = std::thread([this, ws = page.ws] {
      try {
        r::recover_pc_session(ws, "PC Chrome/QIV会话不可用");
        ended_ = "returned";
      } catch (const r::PCHardLoginError& e) {
        ended_ = std::string("PCHardLoginError: ") + e.what();
      } catch (const std::exception& e) {
        ended_ = std::string("other: ") + e.what();
      } catch (const UserInterrupt&) {
        ended_ = "interrupted";
      }
    });
  }
  void start_manual_wait() {
    worker_ = std::thread([this] {
      try {
        manual_ = r::pc_wait_for_manual_login_after_hard_error("需要人工处理", 30);
        ended_ = "returned";
      } catch (const std::exception& e) {
        ended_ = std::string("other: ") + e.what();
      } catch (const UserInterrupt&) {
        ended_ = "interrupted";
      }
    });
  }
  std::string finish() {
    if (worker_.joinable()) worker_.join();
    return ended_;
  }
  // A person logs in through the page with the account the site takes.
  void person_logs_in() {
    look("(function(){var u=document.getElementById('usr'),p=document.getElementById('pwd');"
         "u.value='user01';p.value='pw-Person-1';document.getElementById('btn_login').click();return true;})()");
  }

  // Moves the wall clock by `step` until `needle` has been printed `times` times (a step
  // taken before the wait has set its deadline is taken again).
  bool jump_until(LineCollector& lines, const std::string& needle, std::size_t times, seconds step) {
    for (int i = 0; i < 8; ++i) {
      clock_->jump(step);
      if (lines.wait_for(needle, times, std::chrono::milliseconds(4000))) return true;
    }
    return false;
  }

  std::string ended_;
  r::PageSession manual_;
};

TEST_F(LoginWait, UnrecognisedRejectionsAreRetriedThenHandedToThePerson) {
  r::PageSession page = logged_out_with_wrong_account("登录失败，请稍后再试");
  LineCollector lines;
  start_recovery(page);
  ASSERT_TRUE(lines.wait_for(kEvidence + std::string("1次"))) << lines.text();
  for (std::size_t attempt = 1; attempt <= 5; ++attempt) {
    ASSERT_TRUE(jump_until(lines, kWindowPassed, attempt, seconds(21))) << lines.text();
    if (attempt < 5) {
      ASSERT_TRUE(jump_until(lines, kEvidence, attempt + 1, seconds(121))) << lines.text();
    }
  }
  EXPECT_EQ(finish(), "PCHardLoginError: 需要人工处理：LOGIN_REJECTED_REPEATEDLY");
  std::string out = lines.text();
  for (const char* line : {"[PC恢复] 第1次登录未成功，30秒后重试。", "[PC恢复] 第2次登录未成功，30秒后重试。",
                           "[PC恢复] 第3次登录未成功，30秒后重试。",
                           "[PC恢复] 连续3次登录仍未恢复，进入长期恢复模式；本次等待30秒，后续失败每120秒重试一次。"}) {
    EXPECT_EQ(lines.count(line), 1u) << line << "\n" << out;
  }
  EXPECT_EQ(lines.count("[PC恢复] 当前仍未登录；120秒后再次自动尝试。"), 1u) << out;
  EXPECT_EQ(lines.count(kEvidence), 5u) << out;
  EXPECT_EQ(login_requests(), 5);

  // The orchestrator hands over to the person: nothing is submitted any more.
  start_manual_wait();
  ASSERT_TRUE(lines.wait_for("[PC自动登录] 检测到密码/验证码/凭据等人工处理错误")) << lines.text();
  ASSERT_TRUE(jump_until(lines, kManualWindow, 1, seconds(31))) << lines.text();
  EXPECT_EQ(login_requests(), 5);
  person_logs_in();
  ASSERT_TRUE(lines.wait_for(kManualDone)) << lines.text();
  EXPECT_EQ(finish(), "returned");
  EXPECT_EQ(login_requests(), 6);
  EXPECT_EQ(b::site_session().session_uid, site_uid());
  out = lines.text();
  expect_no_password(out);
  EXPECT_THAT(out, Not(HasSubstr("pw-Person-1")));
}

TEST_F(LoginWait, WrongPasswordStopsAtOnceAndOnlyThePersonLogsIn) {
  r::PageSession page = logged_out_with_wrong_account("密码错误");
  LineCollector lines;
  start_recovery(page);
  ASSERT_TRUE(lines.wait_for(kEvidence + std::string("1次"))) << lines.text();
  ASSERT_TRUE(jump_until(lines, "[PC恢复] 第1次登录未成功，30秒后重试。", 1, seconds(21))) << lines.text();
  // The next try finds the site's answer on the page before it types anything.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  clock_->jump(seconds(31));
  EXPECT_EQ(finish(), "PCHardLoginError: 需要人工处理：PASSWORD_ERROR");
  EXPECT_EQ(login_requests(), 1);

  start_manual_wait();
  ASSERT_TRUE(lines.wait_for("[PC自动登录] 检测到密码/验证码/凭据等人工处理错误")) << lines.text();
  for (std::size_t window = 1; window <= 2; ++window) {
    ASSERT_TRUE(jump_until(lines, kManualWindow, window, seconds(31))) << lines.text();
  }
  EXPECT_EQ(login_requests(), 1);
  person_logs_in();
  ASSERT_TRUE(lines.wait_for(kManualDone)) << lines.text();
  EXPECT_EQ(finish(), "returned");
  ASSERT_TRUE(manual_.ws);
  EXPECT_EQ(b::site_session().session_uid, site_uid());
  expect_no_password(lines.text());
}

TEST_F(LoginWait, AButtonThatSendsNothingNeverCounts) {
  sim().control_post("/state", Json{{"login_page", {{"sends_nothing", true}}}});
  r::PageSession page = bound_page();
  sim().control_post("/state", Json{{"logged_in", false}});
  ASSERT_TRUE(shows_login_form());
  LineCollector lines;
  start_recovery(page);
  const std::string pause = "[PC恢复] 连续3次点击没有真实提交证据；AUTO继续暂停，30秒后重新核验页面。";
  ASSERT_TRUE(lines.wait_for(pause)) << lines.text();
  ASSERT_TRUE(jump_until(lines, pause, 2, seconds(31))) << lines.text();
  request_console_stop();
  EXPECT_EQ(finish(), "interrupted");
  reset_console_stop();
  const std::string out = lines.text();
  EXPECT_GE(lines.count("[PC自动登录] 登录点击已发出但没有真实提交证据；本次不计入登录重试次数。"), 6u) << out;
  EXPECT_THAT(out, Not(HasSubstr(kEvidence)));
  EXPECT_THAT(out, Not(HasSubstr("次登录未成功")));
  EXPECT_EQ(login_requests(), 0);
}

}  // namespace
}  // namespace qiv::test
