#pragma once
// An App on an offscreen root window with the runner supervision parts, the scripted
// stand-in runner as QIV_PC_RUNNER of a packaged layout, saved site credentials and
// a clock whose long pauses pass quickly.
#include <gtest/gtest.h>
#include <signal.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <fstream>
#include <memory>
#include <thread>

#include "qiv_api_auth/session.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_credentials/credentials.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/runner_supervision/output_reader.hpp"
#include "qiv_pc_control/runner_supervision/supervision.hpp"
#include "support/fake_runner.hpp"
#include "support/occurrences.hpp"
#include "support/packaged_layout.hpp"
#include "support/qt_app.hpp"
#include "support/scoped_env.hpp"
#include "support/sim_process.hpp"

namespace qiv_pc_control::test {

using qiv::test::count_of;

// Pauses of 10 ms or less are real; longer ones take 10 ms and move the clock on.
class QuickClock final : public qiv::Clock {
 public:
  SystemTime now() const override { return fake_.now(); }
  SteadyTime monotonic() const override { return fake_.monotonic(); }
  void sleep_for(std::chrono::milliseconds d) override {
    std::this_thread::sleep_for(std::min(d, std::chrono::milliseconds(10)));
    fake_.advance(d);
    slept_ += d;
  }
  std::chrono::milliseconds slept_{0};

 private:
  qiv::FakeClock fake_;
};

class SupervisionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qiv::test::ensure_qt_widgets_application();
    qiv::test::install_fake_runner(qiv_app_paths::RUNNER_EXE_PATH());
    qiv_credentials::save_credentials("site-user", "site-pass-SECRET");
    parts_ = default_app_parts();
    parts_.build_rules = [](App&, QWidget*) {};
    parts_.require_api_session = [](App&, std::function<void(std::exception_ptr)> done) { done(nullptr); };
    parts_.start_support_unread_polling = [](App&) {};
    parts_.stop_support_unread_polling = [](App&, bool) {};
    parts_.schedule_api_auth_tick = [](App&) {};
    parts_.periodic_embed_check = [](App&) {};
    parts_.cleanup_owned_chrome = [](App&, const std::string&) {};
    // The browser step answers at once (no launch to wait for).
    parts_.open_mobile_browser_off_gui = [this](App&, std::function<void(bool)> done) {
      calls_.push_back("open_mobile_browser");
      done(browser_ok_);
    };
    parts_.open_credentials = [this](App&) { calls_.push_back("open_credentials"); };
    for (auto* box : {&prompts_.show_error, &prompts_.show_warning, &prompts_.show_info}) {
      *box = [this](QWidget*, const std::string& title, const std::string& message) {
        calls_.push_back(title + "|" + message);
      };
    }
    prompts_.ask_yes_no = [](QWidget*, const std::string&, const std::string&) { return true; };
    previous_area_ = active_work_area_slot().set([](QWidget*) { return WorkArea{0, 0, 1920, 1040}; });
    previous_world_ = runner_supervision_world_slot().set([this] {
      RunnerSupervisionWorld w;
      w.clock = clock_;
      w.calls = calls_override_ ? *calls_override_ : qiv::platform::default_child_system_calls();
      return w;
    });
  }
  void TearDown() override {
    if (app_ && app_->auto_proc && !app_->auto_proc->poll()) ::kill(static_cast<int>(app_->auto_proc->pid()), SIGKILL);
    app_.reset();
    delete root_.data();
    active_work_area_slot().set(previous_area_);
    runner_supervision_world_slot().set(previous_world_);
  }

  App& make_app() {
    root_ = new QWidget;
    auto manager = std::make_shared<qiv_api_auth::AuthManager>();
    auto s = std::make_shared<qiv_api_auth::AuthSession>();
    s->access_token = "SECRET-TOKEN-abc123";
    s->username = "qiv-tester";
    s->account_id = "acct-runner";
    manager->set_session(s);
    app_ = std::make_unique<App>(root_, manager, parts_, prompts_);
    return *app_;
  }
  void script(const qiv::Json& steps) { env_.set("FAKE_RUNNER_SCRIPT", qiv::test::fake_runner_script(steps)); }
  // A silent stand-in runner started by the window, ended through `kill` in place of
  // the kill system call.
  App& start_with_kill(std::function<int(int pid, int sig)> kill) {
    qiv::platform::ChildSystemCalls calls = qiv::platform::default_child_system_calls();
    calls.kill = std::move(kill);
    calls_override_ = calls;
    script(qiv::Json::array());
    App& app = make_app();
    app.parts.start_auto(app);
    EXPECT_TRUE(started_other_than(nullptr));  // the spawn follows the start's pause
    return app;
  }

  std::string pane() const { return app_->log_box->toPlainText().toStdString(); }
  static std::string auto_log() {
    std::ifstream in(qiv_app_paths::AUTO_LOG_PATH(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool wait_for(const std::function<bool()>& done, int ms = 20000) {
    return qiv::test::process_events_until(done, ms);
  }
  bool pane_has(const std::string& text, int ms = 20000) {
    return wait_for([&] { return pane().find(text) != std::string::npos; }, ms);
  }
  std::string status() const { return auto_status_text(*app_); }
  // The start runs on after the click (browser step, pause, spawn): its runner.
  bool started_other_than(const std::shared_ptr<RunnerProcess>& before) {
    return wait_for([&] { return app_->auto_proc && app_->auto_proc != before; });
  }
  // The stop's waits run off the GUI thread: its outcome.
  bool stop_done() {
    return wait_for([&] { return !app_->runner_stopping; });
  }

  qiv::test::PackagedLayout layout_{qiv::test::cert_path("ca.crt")};
  qiv::test::ScopedEnv env_;
  AppParts parts_;
  Prompts prompts_;
  bool browser_ok_ = true;
  std::vector<std::string> calls_;
  std::shared_ptr<QuickClock> clock_ = std::make_shared<QuickClock>();
  std::optional<qiv::platform::ChildSystemCalls> calls_override_;
  QPointer<QWidget> root_;
  std::unique_ptr<App> app_;
  std::function<WorkArea(QWidget*)> previous_area_;
  std::function<RunnerSupervisionWorld()> previous_world_;
};

}  // namespace qiv_pc_control::test
