// The session re-check of the main window against the vendor simulator: the state
// and its account status text, the start button, the next check's delay, the
// start-time check, and logout (from the header and after a rejected token).
#include <QLabel>
#include <QTimer>
#include <filesystem>

#include "account_fixture.hpp"
#include "qiv_credentials/credentials.hpp"
#include "qiv_pc_control/account/login_dialog.hpp"
#include "qiv_pc_control/account/session_recheck.hpp"
#include "qiv_pc_control/control_log.hpp"
#include "support/temp_dir.hpp"

namespace qiv_pc_control::test {
namespace {

namespace fs = std::filesystem;

// A runner process with a fixed pid of 4242 whose poll returns exit_code as it stands, so an empty
// value keeps it looking alive until a test sets a code, as the logout test's stop_auto does with
// -15.
struct StubRunner : RunnerProcess {
  std::optional<int> exit_code;
  long long pid() const override { return 4242; }
  std::optional<int> poll() override { return exit_code; }
};

class RecheckTest : public AccountTest {
 protected:
  // One re-check as its timer would run it, waited for until its outcome was handled.
  void run_check(App& app) {
    // Calls the timer's handler directly, which must mark the check as running before it returns;
    // the next line relies on that.
    _api_auth_tick(app);
    ASSERT_TRUE(app.api_auth_refreshing);
    // The wait also ends once the root is gone, because a rejected token logs out and destroys the
    // window before the flag is seen cleared.
    ASSERT_TRUE(wait_until([&] { return !app.api_auth_refreshing || !app._root_is_alive(); }));
  }
  // The start-time check as the start button asks it: its answer once it came (null to
  // go on, else the refusal); never within the call.
  std::exception_ptr start_check(App& app) {
    // The optional tells "no answer yet" apart from an answer, because a null exception_ptr is
    // itself the answer that lets the start go on.
    std::optional<std::exception_ptr> answer;
    _require_api_session(app, [&answer](std::exception_ptr refusal) { answer = refusal; });
    // The answer must come later through the event loop, never from inside _require_api_session
    // itself.
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(wait_until([&] { return answer.has_value(); }));
    // If the wait timed out, a runtime_error is returned, so a caller expecting null fails instead
    // of reading an empty optional.
    return answer.value_or(std::make_exception_ptr(std::runtime_error("no answer")));
  }
  // The text of account_status_label, which shows the user and, when not VALID, an authorization
  // suffix.
  std::string identity(App& app) const { return app.account_status_label->text().toStdString(); }
  std::string note(App& app) const { return app.account_notice_label->text().toStdString(); }
};

// Traces VALID, then a failed check, then recovery: 60 s delay, then 30 s with the start disabled,
// then 60 s again.
TEST_F(RecheckTest, TransientFailureWaitsThirtySecondsWithTheStartDisabledThenRecovers) {
  App& app = make_app();
  EXPECT_EQ(app.api_auth_state, "VALID");
  EXPECT_EQ(identity(app), "用户：qiv-tester");
  EXPECT_TRUE(app.start_btn->isEnabled());
  // armed_delay reads the delay of the timer behind api_auth_after_id; a confirmed session arms
  // the next check 60000 ms later.
  EXPECT_EQ(armed_delay(app, app.api_auth_after_id), 60000);

  // The simulator answers /api/auth/me with 503, which the check treats as passing rather than as
  // a refusal.
  sim_.add_fault({{"kind", "status"}, {"status", 503}, {"match", "/api/auth/me"}});
  run_check(app);
  EXPECT_EQ(app.api_auth_state, "AUTH_RECHECK_PENDING");
  EXPECT_EQ(identity(app), "用户：qiv-tester   授权：复核中");
  EXPECT_EQ(note(app), "网络异常，等待恢复；30秒后自动重试。");
  // The status label turns the colour checked here while the check is pending.
  EXPECT_NE(app.account_status_label->styleSheet().toStdString().find("#F2C53D"), std::string::npos);
  EXPECT_FALSE(app.start_btn->isEnabled());
  EXPECT_EQ(armed_delay(app, app.api_auth_after_id), 30000);
  ASSERT_TRUE(manager_->session());  // kept through a passing failure

  // This check gets a good answer, so the state, text, button and 60 s delay all return, and the
  // simulator counts two requests in total.
  run_check(app);
  EXPECT_EQ(app.api_auth_state, "VALID");
  EXPECT_EQ(identity(app), "用户：qiv-tester");
  EXPECT_TRUE(app.start_btn->isEnabled());
  EXPECT_EQ(armed_delay(app, app.api_auth_after_id), 60000);
  EXPECT_EQ(requests("GET", "/api/auth/me").size(), 2u);
}

// With each answer delayed 1 s, the second tick finds a check running and neither sends a request
// nor re-arms the timer.
TEST_F(RecheckTest, ATickWhileACheckRunsStartsNoSecondOne) {
  App& app = make_app();
  sim_.add_fault({{"kind", "delay"}, {"seconds", 1.0}, {"match", "/api/auth/me"}});
  _api_auth_tick(app);
  _api_auth_tick(app);
  EXPECT_EQ(armed_delay(app, app.api_auth_after_id), 60000);
  ASSERT_TRUE(wait_until([&] { return !app.api_auth_refreshing; }));
  EXPECT_EQ(requests("GET", "/api/auth/me").size(), 1u);
}

TEST_F(RecheckTest, ADisabledAccountEndsTheChecksAndLeavesTheRunnerRunning) {
  App& app = make_app();
  auto runner = std::make_shared<StubRunner>();
  app.auto_proc = runner;
  // Marks the logged-in user as disabled in the simulator; the next check then ends in TERMINAL.
  sim_.control_post("/state", {{"users", {{kUser, {{"password", kPassword}, {"id", 42}, {"account_id", "acct-42"},
                                                   {"status", "disabled"}}}}}});
  run_check(app);
  EXPECT_EQ(app.api_auth_state, "TERMINAL");
  EXPECT_EQ(identity(app), "用户：qiv-tester   授权：账号已停用");
  EXPECT_EQ(note(app), "账号已停用，请联系管理员。");
  EXPECT_NE(app.account_status_label->styleSheet().toStdString().find("#FF5A5F"), std::string::npos);
  EXPECT_NE(app.account_notice_label->styleSheet().toStdString().find("#FF5A5F"), std::string::npos);
  EXPECT_FALSE(app.start_btn->isEnabled());
  // No next check is armed once the state is TERMINAL.
  EXPECT_FALSE(app.api_auth_after_id);
  // calls_ records the stop and clean-up hooks, so an empty list means the runner in auto_proc was
  // left alone.
  EXPECT_TRUE(calls_.empty());  // no stop, no clean-up
  EXPECT_TRUE(app._root_is_alive());
}

TEST_F(RecheckTest, ARejectedTokenWarnsThenLogsOutWithoutAServerLogout) {
  App& app = make_app();
  // From now on the simulator rejects every token, so the check sees a refusal rather than a
  // network error.
  sim_.control_post("/state", {{"reject_tokens", true}});
  run_check(app);
  EXPECT_EQ(boxes_, (std::vector<std::string>{"warning 登录状态已失效 登录状态已失效，请重新登录。"}));
  EXPECT_EQ(app.api_auth_state, "TERMINAL");
  EXPECT_TRUE(app.api_logout_requested);
  EXPECT_TRUE(app.root_destroyed());
  // Only the API_LOGOUT clean-up ran, the saved session file is gone, and no logout request
  // reached the server.
  EXPECT_EQ(calls_, (std::vector<std::string>{"cleanup API_LOGOUT"}));
  EXPECT_FALSE(fs::exists(qiv_credentials::API_SESSION_PATH()));
  EXPECT_TRUE(requests("POST", "/api/auth/logout").empty());
}

TEST_F(RecheckTest, TheStartTimeCheckConfirmsKeepsThroughATransientFailureAndRefusesTheRest) {
  App& app = make_app();
  // With no current session in the manager, the start check loads the saved one and makes it
  // current.
  manager_->set_session(nullptr);
  EXPECT_FALSE(start_check(app));
  ASSERT_TRUE(manager_->session());  // made current
  EXPECT_EQ(manager_->session()->username, kUser);
  EXPECT_EQ(app.api_auth_state, "VALID");

  // Unreachable since the last check: the start goes on and a check follows in 30 s.
  sim_.add_fault({{"kind", "status"}, {"status", 502}, {"match", "/api/auth/me"}});
  // A 502 is a network failure, so the start gets a null answer while the state moves to pending
  // with a 30 s re-check.
  EXPECT_FALSE(start_check(app));
  EXPECT_EQ(manager_->session()->username, kUser);
  EXPECT_EQ(app.api_auth_state, "AUTH_RECHECK_PENDING");
  EXPECT_EQ(identity(app), "用户：qiv-tester   授权：复核中");
  EXPECT_EQ(armed_delay(app, app.api_auth_after_id), 30000);

  // A rejected token refuses the start without logging out and keeps the state.
  sim_.control_post("/state", {{"reject_tokens", true}});
  // The refusal is the QivApiError itself; the rethrow below checks its code and lets EXPECT_THROW
  // see the type.
  const std::exception_ptr refusal = start_check(app);
  ASSERT_TRUE(refusal);
  EXPECT_THROW(
      {
        try {
          std::rethrow_exception(refusal);
        } catch (const qiv_api_auth::QivApiError& e) {
          EXPECT_EQ(e.code(), "TOKEN_INVALID");
          throw;
        }
      },
      qiv_api_auth::QivApiError);
  // The refusal leaves the state, the logout flag and the message boxes untouched.
  EXPECT_EQ(app.api_auth_state, "AUTH_RECHECK_PENDING");
  EXPECT_FALSE(app.api_logout_requested);
  EXPECT_TRUE(boxes_.empty());
  // The next periodic check finds no saved session any more.
  sim_.control_post("/state", {{"reject_tokens", false}});
  run_check(app);
  // The periodic check ends in TERMINAL with the 复核失败 suffix and a prompt to log in.
  EXPECT_EQ(app.api_auth_state, "TERMINAL");
  EXPECT_EQ(identity(app), "用户：qiv-tester   授权：复核失败");
  EXPECT_EQ(note(app), "请先登录 QIV。");
}

// The start's check and the periodic re-check ask with the one manager at the same time:
// both answer, and the session and the state come out confirmed.
TEST_F(RecheckTest, TheStartTimeCheckAndAReCheckRunTogether) {
  App& app = make_app();
  // Each answer is delayed 0.5 s, so the start check's request overlaps the periodic one that is
  // already in flight.
  sim_.add_fault({{"kind", "delay"}, {"seconds", 0.5}, {"match", "/api/auth/me"}});
  _api_auth_tick(app);
  ASSERT_TRUE(app.api_auth_refreshing);
  EXPECT_FALSE(start_check(app));
  ASSERT_TRUE(wait_until([&] { return !app.api_auth_refreshing; }));
  // Two requests mean the start check did not wait for the periodic one or reuse its answer.
  EXPECT_EQ(requests("GET", "/api/auth/me").size(), 2u);
  EXPECT_EQ(app.api_auth_state, "VALID");
  ASSERT_TRUE(manager_->session());
  EXPECT_EQ(manager_->session()->username, kUser);
  EXPECT_EQ(armed_delay(app, app.api_auth_after_id), 60000);
}

TEST_F(RecheckTest, AFailingOutcomeHandlerIsLoggedAndTheNextCheckStillArmed) {
  App& app = make_app();
  // The armed check is cancelled and the flag is set by hand, as if a check were running.
  app._cancel_root_after(app.api_auth_after_id);
  app.api_auth_after_id = std::nullopt;
  app.api_auth_refreshing = true;
  // A string in place of an outcome makes the outcome handler fail.
  app.post_ui_result("api_auth", std::string("not an outcome"));
  ASSERT_TRUE(wait_until([&] { return !app.api_auth_refreshing; }));
  EXPECT_EQ(armed_delay(app, app.api_auth_after_id), 60000);
  // The failure is written to the control log under the handler's name, and the handler still
  // clears the flag and arms the next check at 60 s.
  EXPECT_NE(qiv::test::read_all(CONTROL_LOG_PATH()).find("App._api_auth_refresh_finished"), std::string::npos);
}

TEST_F(RecheckTest, LogoutWhileTheServerResetsConnectionsStillEndsTheSessionAndReturnsToTheGate) {
  // Saves login preferences for kUser with both flags set; the closing part shows that automatic
  // login does not skip the dialog after this logout.
  qiv_credentials::save_login_preferences(kUser, true, true);
  // The real Chrome clean-up is used so that its entry reaches the control log; stop_auto only
  // records the call and sets the runner's exit code.
  parts_.cleanup_owned_chrome = default_app_parts().cleanup_owned_chrome;
  parts_.stop_auto = [this](App& app, const std::string& reason, const std::string& caller) {
    calls_.push_back("stop_auto " + reason + " " + caller);
    std::static_pointer_cast<StubRunner>(app.auto_proc)->exit_code = -15;
  };
  App& app = make_app();
  auto runner = std::make_shared<StubRunner>();
  app.auto_proc = runner;
  // The simulator resets the connection on /api/auth/logout, so the server logout cannot finish.
  sim_.add_fault({{"kind", "reset"}, {"match", "/api/auth/logout"}});
  QPushButton* logout = nullptr;
  // The header's logout button is found by its text 退出授权.
  for (QPushButton* b : root_->findChildren<QPushButton*>())
    if (b->text() == "退出授权") logout = b;
  ASSERT_TRUE(logout);
  logout->click();

  EXPECT_EQ(calls_, (std::vector<std::string>{"stop_auto USER_STOP App.logout_api"}));
  EXPECT_EQ(runner->exit_code, -15);
  const std::string log = qiv::test::read_all(CONTROL_LOG_PATH());
  // No browser was started by this App, so the clean-up logs PID=0 with NO_OWNED_PROCESS.
  EXPECT_NE(log.find("[Chrome清理]\r\nPID=0\r\nreason=API_LOGOUT\r\naction=NO_OWNED_PROCESS"), std::string::npos) << log;
  ASSERT_EQ(boxes_.size(), 1u);
  // rfind at position 0 is a prefix test; the next line requires some detail text after the fixed
  // message.
  EXPECT_EQ(boxes_[0].rfind("warning QIV 登出 服务器登出请求未完成，但本机 Token 已删除。\n\n", 0), 0u) << boxes_[0];
  EXPECT_GT(boxes_[0].size(), std::string("warning QIV 登出 服务器登出请求未完成，但本机 Token 已删除。\n\n").size());
  EXPECT_FALSE(fs::exists(qiv_credentials::API_SESSION_PATH()));
  EXPECT_FALSE(manager_->session());
  EXPECT_TRUE(app.api_logout_requested);
  EXPECT_TRUE(app.root_destroyed());
  EXPECT_TRUE(app.scheduler().pending().empty());
  // No text beginning with tok- was written to the control log.
  EXPECT_EQ(log.find("tok-"), std::string::npos);

  // The next login pass shows the dialog although automatic login is on.
  bool dialog_shown = false;
  // Runs inside the dialog's event loop; it finds the visible login dialog and cancels it, so
  // authorize_before_start returns false.
  QTimer::singleShot(100, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = dynamic_cast<ApiLoginDialog*>(w); d && d->isVisible()) {
        dialog_shown = true;
        d->_cancel();
      }
    }
  });
  // A fresh parent and a new manager act as the next login pass after the old root was destroyed.
  QWidget next_root;
  EXPECT_FALSE(authorize_before_start(&next_root, new_manager()));
  EXPECT_TRUE(dialog_shown);
}

}  // namespace
}  // namespace qiv_pc_control::test
