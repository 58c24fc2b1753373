// The packaged control program QIV as a user starts it: under a private X server
// (1920 x 1040), against the vendor simulator, with a saved login session.
#include <gtest/gtest.h>

#include <filesystem>

#include "qiv_api_auth/session.hpp"
#include "qiv_credentials/credentials.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "support/child_program.hpp"
#include "support/control_program_test.hpp"
#include "support/chromium_harness.hpp"
#include "support/packaged_layout.hpp"
#include "support/qt_app.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_windows.hpp"
#include "util/settings.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


// The handoff smoke flag, even padded as " 1 ", without its guard variable ends the program with
// status 2 and a single JSON error line. DISPLAY and the Qt platform are unset, and the result is
// the same with or without the HTTPS smoke flag.
TEST(ControlProgramDispatch, HandoffSelfTestWithoutItsGuardStopsBeforeAnyWindow) {
  for (bool https_too : {false, true}) {
    std::map<std::string, std::optional<std::string>> env = {{"QIV_PC_COMPILED_CHROME_HANDOFF_SMOKE", " 1 "},
                                                             {"QIV_PC_COMPILED_SMOKE_TEST", std::nullopt},
                                                             {"DISPLAY", std::nullopt},
                                                             {"QT_QPA_PLATFORM", std::nullopt}};
    if (https_too) env["QIV_PC_COMPILED_HTTPS_SMOKE"] = "1";
    ChildProgram qiv(kQivProgram, env);
    EXPECT_EQ(qiv.wait(20s), 2);
    EXPECT_EQ(qiv.out(), "CHROME_HANDOFF_COMPILED_SMOKE={\"ok\":false,\"error\":\"SMOKE_GUARD_REQUIRED\"}\n");
  }
}

using ControlWindowTest = ControlProgramTest;

// With a saved session the main window opens at 1680 x 940, placed at (120, 50). On the 1920 x
// 1040 screen that is (1920 - 1680) / 2 and (1040 - 940) / 2, so the window is centred.
TEST_F(ControlWindowTest, SavedSessionOpensTheMainWindowAndClosingEndsWithZero) {
  ChildProgram qiv(kQivProgram, window_env());
  X11Session x(x_.display());
  auto window = x.wait_window(kMainWindowTitle);
  ASSERT_TRUE(window) << qiv.err();
  // The browser is in the window, and the start-up layout has settled before the picture.
  for (int i = 0; i < 300 && control_log().find("[Chrome嵌入]\r\nPID=") == std::string::npos; ++i)
    std::this_thread::sleep_for(100ms);
  // A further 1.5 s lets the layout settle before the geometry is read again.
  std::this_thread::sleep_for(1500ms);
  window = x.find_window(kMainWindowTitle);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->width, 1680);
  EXPECT_EQ(window->height, 940);
  EXPECT_EQ(window->x, 120);
  EXPECT_EQ(window->y, 50);
  EXPECT_EQ(window->min_width, 1120);
  EXPECT_EQ(window->min_height, 700);
  EXPECT_TRUE(x.save_screenshot(artifact_path("control_window.png").string()));

  // The first start writes an empty rules document with version 3.3.
  EXPECT_EQ(read_all(rules_path_), "{\n  \"version\": \"3.3\",\n  \"rules\": []\n}");
  const std::string log = control_log();
  EXPECT_NE(log.find("] [Control启动]\r\ncompiled=true\r\napp_dir=" + layout_.app_dir().string() + "\r\n"),
            std::string::npos)
      << log;
  // The access token must not appear in the log, checked both while running and after exit.
  EXPECT_EQ(log.find(session_->access_token), std::string::npos);

  // On a slow machine the browser may not have made it: its error box goes first.
  if (auto box = x.find_window("Chrome启动失败")) x.request_close(box->id);
  x.request_close(window->id);
  // Closing the main window ends the program with status 0.
  EXPECT_EQ(qiv.wait(30s), 0) << qiv.err() << control_log();
  EXPECT_FALSE(x.find_window(kMainWindowTitle));
  EXPECT_EQ(control_log().find(session_->access_token), std::string::npos);
}

// A rules file holding "null" shows the start-failure box. Closing it ends with status 1, and the
// file is left untouched.
TEST_F(ControlWindowTest, ACorruptRulesFileShowsTheStartFailureAndEndsWithOne) {
  fs::create_directories(rules_path_.parent_path());
  write_all(rules_path_, "null");
  ChildProgram qiv(kQivProgram, window_env());
  X11Session x(x_.display());
  auto box = x.wait_window("QIV 启动失败");
  ASSERT_TRUE(box) << qiv.err();
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(x.save_screenshot(artifact_path("control_start_failure.png").string()));
  EXPECT_FALSE(x.find_window(kMainWindowTitle));
  x.request_close(box->id);
  EXPECT_EQ(qiv.wait(15s), 1);
  EXPECT_NE(qiv.err().find("QIV 启动失败: 规则文件格式错误。"), std::string::npos) << qiv.err();
  EXPECT_EQ(read_all(rules_path_), "null");
}

// The simulator refuses tokens, so the saved session is rejected and deleted and the login dialog
// opens. Closing the dialog exits 0 without writing a rules file.
TEST_F(ControlWindowTest, ARefusedSavedSessionShowsTheLoginDialogWithTheReason) {
  sim_.control_post("/state", {{"reject_tokens", true}});
  ChildProgram qiv(kQivProgram, window_env());
  X11Session x(x_.display());
  auto dialog = x.wait_window("QIV 登录");
  ASSERT_TRUE(dialog) << qiv.err();
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(x.save_screenshot(artifact_path("control_login_refused.png").string()));
  EXPECT_FALSE(x.find_window(kMainWindowTitle));
  EXPECT_FALSE(fs::exists(qiv_credentials::API_SESSION_PATH()));  // a rejected token is deleted
  x.request_close(dialog->id);
  EXPECT_EQ(qiv.wait(15s), 0) << qiv.err();
  EXPECT_FALSE(fs::exists(rules_path_));
}

// Removing the CA bundle keeps the login gate from starting. The failure box appears, and closing
// it ends with status 1.
TEST_F(ControlWindowTest, AGateThatCannotStartShowsTheLoginFailureAndEndsWithOne) {
  fs::remove(layout_.ca_bundle_path());
  ChildProgram qiv(kQivProgram, window_env());
  X11Session x(x_.display());
  auto box = x.wait_window("QIV 登录失败");
  ASSERT_TRUE(box) << qiv.err();
  x.request_close(box->id);
  EXPECT_EQ(qiv.wait(15s), 1);
  EXPECT_NE(qiv.err().find("QIV 登录失败: "), std::string::npos) << qiv.err();
  EXPECT_FALSE(fs::exists(rules_path_));
}

// With no saved session the login dialog opens first. Closing it ends with status 0 and creates no
// rules file.
TEST_F(ControlWindowTest, WithoutSavedSessionTheLoginDialogOpensAndClosingItEndsWithZero) {
  qiv_credentials::clear_api_session();
  ChildProgram qiv(kQivProgram, window_env());
  X11Session x(x_.display());
  auto dialog = x.wait_window("QIV 登录");
  ASSERT_TRUE(dialog) << qiv.err();
  EXPECT_FALSE(x.find_window(kMainWindowTitle));
  x.request_close(dialog->id);
  EXPECT_EQ(qiv.wait(20s), 0) << qiv.err();
  EXPECT_FALSE(fs::exists(rules_path_));
}

}  // namespace
}  // namespace qiv::test
