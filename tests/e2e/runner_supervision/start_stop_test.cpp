// The start and stop buttons of a main window on a private X server with the built
// QIV_PC_RUNNER, the vendor simulator and saved accounts: the runner's stamped lines
// follow its start entry in the pane and PC_AUTO.log, the stop ends its whole group
// and is journaled with its reason, and the status line shows the exit code.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qiv_api_auth/session.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_credentials/credentials.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/runner_supervision/supervision.hpp"
#include "support/chromium_harness.hpp"
#include "support/packaged_layout.hpp"
#include "support/qt_app.hpp"
#include "support/runner_journal.hpp"
#include "support/scoped_env.hpp"
#include "support/sim_process.hpp"
#include "support/x11_windows.hpp"

namespace qiv_pc_control::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kRunner = fs::path(QIV_BINARY_DIR) / "out" / "runner" / "QIV_PC_RUNNER";

// The widgets live on one X server for the whole process (Qt connects once).
const std::string& x_display() {
  static auto* x = new qiv::test::XvfbDisplay(1920, 1040);
  static bool once = [] {
    ::setenv("DISPLAY", x->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    qiv::test::ensure_qt_widgets_application();
    return true;
  }();
  (void)once;
  return x->display();
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RunnerSupervisionWindow, StartButtonRunsTheBuiltRunnerAndStopButtonEndsIt) {
  const std::string display = x_display();
  qiv::test::PackagedLayout layout(qiv::test::cert_path("ca.crt"));
  qiv::test::SimProcess vendor("vendor_sim.py");
  qiv::test::ScopedEnv env;
  env.set("QIV_VENDOR_BASE_URL", "https://localhost:" + std::to_string(vendor.https_port()));
  env.unset("QIV_PC_COMPILED_SMOKE_TEST");
  env.unset("QIV_PC_COMPILED_CONTROL_SMOKE");
  auto manager = std::make_shared<qiv_api_auth::AuthManager>(
      std::make_shared<qiv_api_auth::QivApiClient>("https://localhost:" + std::to_string(vendor.https_port())));
  manager->login("qiv-tester", "Pa55-qiv-SECRET-测试");
  qiv_credentials::save_credentials("site-user", "site-pass-SECRET");
  fs::create_directories(qiv_app_paths::RUNNER_EXE_PATH().parent_path());
  fs::create_symlink(kRunner, qiv_app_paths::RUNNER_EXE_PATH());
  // The window's own session check passes; the runner's waits at the vendor, so the
  // runner is alive when the stop comes.
  vendor.control_post("/faults", {{"faults", {{{"kind", "hold"}, {"name", "runner"}, {"seconds", 120}, {"skip", 1}}}}});

  AppParts parts = default_app_parts();
  // No browser on the fixed DevTools port here: the browser step answers yes at once.
  parts.open_mobile_browser = [](App&) {};
  parts.open_mobile_browser_off_gui = [](App&, std::function<void(bool)> done) { done(true); };
  parts.start_support_unread_polling = [](App&) {};
  parts.schedule_api_auth_tick = [](App&) {};
  parts.periodic_embed_check = [](App&) {};
  parts.cleanup_owned_chrome = [](App&, const std::string&) {};
  QPointer<QWidget> root = new QWidget;
  auto app = std::make_unique<App>(root, manager, parts);
  root->show();
  ASSERT_TRUE(qiv::test::process_events_until([&] { return app->start_btn->isEnabled(); }));

  app->start_btn->click();
  ASSERT_TRUE(qiv::test::process_events_until([&] { return app->auto_proc != nullptr; }));
  const long long pid = app->auto_proc->pid();
  const fs::path auto_log = qiv_app_paths::AUTO_LOG_PATH();
  ASSERT_TRUE(qiv::test::process_events_until(
      [&] { return read_file(auto_log).find("QIV PC手机模式 AUTO v") != std::string::npos; }, 30000))
      << read_file(auto_log);
  const std::string log = read_file(auto_log);
  const size_t start = log.find("] [Runner启动]\n");
  ASSERT_NE(start, std::string::npos);
  const size_t pid_line = log.find("] PID=" + std::to_string(pid) + "\n", start);
  const size_t caller = log.find("] caller=App.start_auto\n", pid_line);
  const size_t banner = log.find("QIV PC手机模式 AUTO v", caller);
  EXPECT_LT(start, pid_line);
  EXPECT_LT(pid_line, caller);
  EXPECT_NE(banner, std::string::npos);
  ASSERT_TRUE(qiv::test::process_events_until(
      [&] { return app->log_box->toPlainText().contains(QStringLiteral("QIV PC手机模式 AUTO v")); }));
  EXPECT_EQ(auto_status_text(*app), "VO DOVI：运行中｜PID " + std::to_string(pid));
  qiv::test::process_events_until([] { return false; }, 500);
  qiv::test::X11Session x(display);
  EXPECT_TRUE(x.save_screenshot(qiv::test::artifact_path("runner_supervision_running.png").string()));

  app->stop_btn->click();
  ASSERT_TRUE(qiv::test::process_events_until([&] { return !app->runner_stopping; }));
  EXPECT_EQ(::kill(-static_cast<int>(pid), 0), -1);  // nothing of its group is left
  ASSERT_TRUE(qiv::test::process_events_until(
      [&] { return auto_status_text(*app) == "VO DOVI：已停止｜退出码 信号 9 (SIGKILL)"; }))
      << auto_status_text(*app);
  qiv::test::expect_stop_journal(read_file(auto_log), "USER_STOP", "信号 9 (SIGKILL)");
  EXPECT_TRUE(app->start_btn->isEnabled());
  EXPECT_FALSE(app->stop_btn->isEnabled());
  qiv::test::process_events_until([] { return false; }, 300);
  EXPECT_TRUE(x.save_screenshot(qiv::test::artifact_path("runner_supervision_stopped.png").string()));

  vendor.control_post("/holds/release");
  app.reset();
  delete root.data();
}

}  // namespace
}  // namespace qiv_pc_control::test
