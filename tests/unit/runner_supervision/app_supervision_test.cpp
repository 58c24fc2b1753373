// The window's runner supervision with the scripted stand-in runner: start, lines in
// the pane and PC_AUTO.log, stop and the journal, exit reasons, a stop that cannot end
// the runner, the maintenance notice, the pane's trimming and the drain's resilience.
#include <signal.h>

#include <atomic>

#include <QLabel>
#include <QTextBlock>

#include "qiv_api_auth/errors.hpp"
#include "support/runner_journal.hpp"
#include "supervision_fixture.hpp"

namespace qiv_pc_control::test {
namespace {

using namespace std::chrono_literals;

std::string pid_text(App& app) { return std::to_string(app.auto_proc->pid()); }

TEST_F(SupervisionTest, StartButtonRunsTheRunnerAndStopButtonEndsIt) {
  script({{{"line", "runner says hello"}}});
  App& app = make_app();
  ASSERT_TRUE(app.start_btn->isEnabled());
  EXPECT_FALSE(app.stop_btn->isEnabled());
  EXPECT_EQ(status(), "VO DOVI：未启动");
  app.start_btn->click();
  // The click returns before the pause: the window runs on, and a second press meanwhile
  // starts nothing.
  EXPECT_FALSE(app.auto_proc);
  EXPECT_EQ(status(), "VO DOVI：启动中｜等待 Runner 启动…");
  EXPECT_FALSE(app.start_btn->isEnabled());
  app.parts.start_auto(app);
  ASSERT_TRUE(started_other_than(nullptr));
  const std::shared_ptr<RunnerProcess> first = app.auto_proc;
  const std::string pid = pid_text(app);
  EXPECT_EQ(status(), "VO DOVI：运行中｜PID " + pid);
  EXPECT_GE(clock_->slept_, 1000ms);  // the pause after the browser check
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "open_mobile_browser"), 1);
  EXPECT_FALSE(app.start_btn->isEnabled());
  EXPECT_TRUE(app.stop_btn->isEnabled());
  ASSERT_TRUE(pane_has("runner says hello")) << pane();
  EXPECT_NE(pane().find("【PC手机模式】AUTO 已启动"), std::string::npos);
  const std::string started = "[Runner启动]\n";
  const std::string log = auto_log();
  const size_t at = log.find("] [Runner启动]\n");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("] PID=" + pid + "\n", at), std::string::npos);
  EXPECT_NE(log.find("] caller=App.start_auto\n", at), std::string::npos);
  EXPECT_LT(at, log.find("runner says hello"));

  // A second press while it runs does nothing.
  app.parts.start_auto(app);
  EXPECT_EQ(pid_text(app), pid);

  qiv::test::process_events_until([] { return false; }, 300);
  EXPECT_EQ(app.auto_proc, first);
  const int runner = static_cast<int>(app.auto_proc->pid());
  app.stop_btn->click();
  EXPECT_TRUE(app.runner_stopping);  // the wait for its end runs off the GUI thread
  ASSERT_TRUE(stop_done());
  EXPECT_EQ(::kill(-runner, 0), -1);  // nothing of its group is left
  // "stopped", or already the drained exit with its code.
  EXPECT_EQ(status().rfind("VO DOVI：已停止", 0), 0u) << status();
  EXPECT_FALSE(app.stop_btn->isEnabled());
  EXPECT_TRUE(app.start_btn->isEnabled());
  ASSERT_TRUE(wait_for([&] { return status() == "VO DOVI：已停止｜退出码 信号 9 (SIGKILL)"; })) << status();
  const std::string journal = auto_log();
  qiv::test::expect_stop_journal(journal, "USER_STOP", "信号 9 (SIGKILL)");
  EXPECT_EQ(count_of(journal, "[Runner退出]"), 1);  // the drained exit journals nothing more
  EXPECT_EQ(count_of(journal, "method="), 1);
}

TEST_F(SupervisionTest, TheRunnersOwnEndBlockNamesTheReason) {
  struct Case {
    qiv::Json steps;
    std::string exit_code, reason;
  };
  const std::vector<Case> cases = {
      {{{{"line", "reason=OUTSIDE"}}, {{"end_block", {"USER_STOP", 130}}}, {{"exit", 130}}}, "130", "USER_STOP"},
      {{{{"end_block", {"API_AUTH_BLOCK", 0}}}, {{"exit", 0}}}, "0", "API_AUTH_BLOCK"},
      {{{{"end_block", {"", 0}}}, {{"exit", 0}}}, "0", "RUNNER_EXITED"},
      {{{{"line", "crash"}}, {{"exit", 3}}}, "3", "UNEXPECTED_EXIT"},
  };
  App& app = make_app();
  for (const Case& c : cases) {
    script(c.steps);
    const std::shared_ptr<RunnerProcess> before = app.auto_proc;
    app.parts.start_auto(app);
    ASSERT_TRUE(started_other_than(before));
    const std::string want = "VO DOVI：已停止｜退出码 " + c.exit_code;
    ASSERT_TRUE(wait_for([&] { return status() == want; })) << status();
    const std::string journal = auto_log();
    const size_t exit = journal.rfind("] [Runner退出]\n");
    EXPECT_NE(journal.find("] PID=" + pid_text(app) + "\n", exit), std::string::npos);
    EXPECT_NE(journal.find("] reason=" + c.reason + "\n", exit), std::string::npos) << c.reason;
    EXPECT_TRUE(app.start_btn->isEnabled());
    EXPECT_FALSE(app.stop_btn->isEnabled());
  }
  EXPECT_EQ(count_of(auto_log(), "[Runner退出]"), cases.size());
}

TEST_F(SupervisionTest, AnEarlierRunnersLateExitChangesNoButton) {
  script(qiv::Json::array());
  App& app = make_app();
  app.parts.start_auto(app);
  ASSERT_TRUE(started_other_than(nullptr));
  const std::string running = status();
  app.log_queue.put({"exit", RunnerExitEvent{999999, 0}});
  ASSERT_TRUE(wait_for([&] { return auto_log().find("] PID=999999\n") != std::string::npos; }));
  qiv::test::process_events_until([] { return false; }, 200);
  EXPECT_EQ(status(), running);
  EXPECT_TRUE(app.stop_btn->isEnabled());
  EXPECT_FALSE(app.start_btn->isEnabled());
}

TEST_F(SupervisionTest, AStopThatCannotEndTheRunnerSaysSoAndKeepsStopEnabled) {
  App& app = start_with_kill([](int, int) {
    errno = EPERM;
    return -1;
  });
  ASSERT_TRUE(app.auto_proc);
  const int runner = static_cast<int>(app.auto_proc->pid());
  app.stop_btn->click();
  ASSERT_TRUE(stop_done());
  EXPECT_EQ(status(), "VO DOVI：停止失败｜Runner仍在运行");
  EXPECT_TRUE(app.stop_btn->isEnabled());
  EXPECT_FALSE(app.start_btn->isEnabled());
  const std::string journal = auto_log();
  EXPECT_NE(journal.find("] method=terminate\n"), std::string::npos);
  EXPECT_NE(journal.find("] method=向进程及其进程组发送 SIGKILL\n"), std::string::npos);
  const size_t failed = journal.find("] [Runner停止失败]\n");
  ASSERT_NE(failed, std::string::npos);
  EXPECT_NE(journal.find("] terminate_error=OSError('kill " + std::to_string(runner), failed), std::string::npos)
      << journal;
  EXPECT_NE(journal.find("] kill_error=OSError('kill -" + std::to_string(runner), failed), std::string::npos);
  EXPECT_EQ(journal.find("[Runner退出]"), std::string::npos);

  // While it lives no second runner starts.
  app.parts.start_auto(app);
  EXPECT_EQ(app.auto_proc->pid(), runner);

  // Its later end is drained as usual, under the stop's reason.
  ::kill(runner, SIGKILL);
  ASSERT_TRUE(wait_for([&] { return status() == "VO DOVI：已停止｜退出码 信号 9 (SIGKILL)"; })) << status();
  const std::string after = auto_log();
  EXPECT_NE(after.find("] reason=USER_STOP\n", after.find("[Runner退出]")), std::string::npos);
  EXPECT_TRUE(app.start_btn->isEnabled());
  EXPECT_FALSE(app.stop_btn->isEnabled());
}

// The runner refuses to end alone: the journal names the signal sent to its group and
// the exit as Linux reports it.
TEST_F(SupervisionTest, AStopThroughTheProcessGroupJournalsTheSignal) {
  App& app = start_with_kill([](int pid, int sig) {
    if (pid > 0) {  // the runner alone
      errno = EPERM;
      return -1;
    }
    return ::kill(pid, sig);
  });
  ASSERT_TRUE(app.auto_proc);
  const int runner = static_cast<int>(app.auto_proc->pid());
  app.stop_btn->click();
  ASSERT_TRUE(stop_done());
  EXPECT_EQ(::kill(-runner, 0), -1);  // nothing of its group is left
  EXPECT_EQ(status().rfind("VO DOVI：已停止", 0), 0u) << status();
  const std::string journal = auto_log();
  const size_t first = journal.find("] method=terminate\n");
  const size_t second = journal.find("] method=向进程及其进程组发送 SIGKILL\n");
  ASSERT_NE(first, std::string::npos) << journal;
  ASSERT_NE(second, std::string::npos) << journal;
  EXPECT_LT(first, second);
  EXPECT_EQ(journal.find("[Runner停止失败]"), std::string::npos) << journal;
  const size_t exit = journal.find("] [Runner退出]\n", second);
  ASSERT_NE(exit, std::string::npos) << journal;
  EXPECT_NE(journal.find("] exit_code=信号 9 (SIGKILL)\n", exit), std::string::npos) << journal;
  EXPECT_NE(journal.find("] reason=USER_STOP\n", exit), std::string::npos) << journal;
  ASSERT_TRUE(wait_for([&] { return status() == "VO DOVI：已停止｜退出码 信号 9 (SIGKILL)"; })) << status();
  EXPECT_EQ(pane().find("taskkill"), std::string::npos);
}

TEST_F(SupervisionTest, StartRefusalsChangeNoButton) {
  App& app = make_app();
  struct Case {
    const char* credentials;  // the file's content, none for no file
    const char* warning;
  };
  for (const Case& c :
       {Case{nullptr, "PC版还没有保存自动登录账号密码。\n\n先保存 PC版自己的 QIV 账号和密码，再启动 AUTO。"},
        // saved, but not sealed with this user's key
        Case{"{\"data\": \"\"}", "PC版已有账号资料，但当前 Linux 用户的密钥无法解密。\n\n请重新保存一次 PC版 QIV 账号和密码。"}}) {
    SCOPED_TRACE(c.warning);
    qiv_credentials::clear_credentials();
    if (c.credentials) {
      std::filesystem::create_directories(qiv_credentials::CREDENTIAL_PATH().parent_path());
      std::ofstream(qiv_credentials::CREDENTIAL_PATH()) << c.credentials;
    }
    app.parts.start_auto(app);
    EXPECT_FALSE(app.auto_proc);
    ASSERT_GE(calls_.size(), 2u);
    EXPECT_EQ(calls_[calls_.size() - 2], std::string("先设置 PC 登录账号|") + c.warning);
    EXPECT_EQ(calls_.back(), "open_credentials");
    EXPECT_EQ(status(), "VO DOVI：未启动");
  }

  qiv_credentials::save_credentials("site-user", "site-pass-SECRET");
  app.parts.require_api_session = [](App&, std::function<void(std::exception_ptr)> done) {
    done(std::make_exception_ptr(qiv_api_auth::QivApiError("AUTH_FORBIDDEN", "授权已失效")));
  };
  app.parts.start_auto(app);
  EXPECT_EQ(status(), "VO DOVI：未启动｜QIV API授权禁止");
  EXPECT_EQ(calls_.back(), "QIV API授权禁止|授权已失效");

  EXPECT_FALSE(app.auto_starting);
  app.parts.require_api_session = [](App&, std::function<void(std::exception_ptr)> done) { done(nullptr); };
  browser_ok_ = false;
  app.parts.start_auto(app);
  EXPECT_EQ(status(), "VO DOVI：未启动｜V3 Chrome 身份核验失败");
  EXPECT_FALSE(app.auto_proc);
  EXPECT_TRUE(app.start_btn->isEnabled());
  EXPECT_FALSE(app.stop_btn->isEnabled());
}

// The browser step answers later: until then the status names the wait, the start
// button is off and a second press starts nothing; its answer then starts the runner
// or, refused, gives the button back.
TEST_F(SupervisionTest, TheStartWaitsForTheBrowserStepWithoutAnotherStart) {
  for (const bool browser_ok : {true, false}) {
    SCOPED_TRACE(browser_ok);
    calls_.clear();
    std::vector<std::function<void(bool)>> pending;
    parts_.open_mobile_browser_off_gui = [&](App&, std::function<void(bool)> done) {
      calls_.push_back("open_mobile_browser_off_gui");
      pending.push_back(std::move(done));
    };
    App& app = make_app();
    app.start_btn->click();
    EXPECT_EQ(status(), "VO DOVI：启动中｜等待专用 Chrome 就绪…");
    EXPECT_FALSE(app.start_btn->isEnabled());
    app.parts.start_auto(app);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_FALSE(app.auto_proc);
    pending.front()(browser_ok);
    if (browser_ok) {
      // Then the pause, still without a second start.
      EXPECT_EQ(status(), "VO DOVI：启动中｜等待 Runner 启动…");
      app.parts.start_auto(app);
      EXPECT_EQ(pending.size(), 1u);
      ASSERT_TRUE(started_other_than(nullptr));
      EXPECT_EQ(status(), "VO DOVI：运行中｜PID " + pid_text(app));
      EXPECT_FALSE(app.start_btn->isEnabled());
      EXPECT_TRUE(app.stop_btn->isEnabled());
      app.stop_btn->click();
      ASSERT_TRUE(stop_done());
    } else {
      EXPECT_FALSE(app.auto_proc);
      EXPECT_EQ(status(), "VO DOVI：未启动｜V3 Chrome 身份核验失败");
      EXPECT_TRUE(app.start_btn->isEnabled());
    }
    EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "open_mobile_browser_off_gui"), 1);
    app_.reset();
    delete root_.data();
  }
}

// The session check answers later: until then the start button is off and a second
// press starts nothing; a stop meanwhile ends the start and its late answer starts
// nothing; a refusal gives the button back; a pass goes on to the browser step.
TEST_F(SupervisionTest, TheStartWaitsForItsSessionCheck) {
  std::vector<std::function<void(std::exception_ptr)>> pending;
  parts_.require_api_session = [&](App&, std::function<void(std::exception_ptr)> done) {
    pending.push_back(std::move(done));
  };
  App& app = make_app();
  const int starts = count_of(auto_log(), "[Runner启动]");
  app.start_btn->click();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(app.auto_starting);
  EXPECT_FALSE(app.start_btn->isEnabled());
  app.parts.start_auto(app);
  EXPECT_EQ(pending.size(), 1u);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "open_mobile_browser"), 0);

  app.parts.stop_auto(app, "USER_STOP", "App.stop_auto");
  EXPECT_EQ(status(), "VO DOVI：未启动");
  EXPECT_FALSE(app.auto_starting);
  EXPECT_TRUE(app.start_btn->isEnabled());
  pending.front()(nullptr);  // the check's late answer
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "open_mobile_browser"), 0);
  EXPECT_EQ(status(), "VO DOVI：未启动");

  app.start_btn->click();
  ASSERT_EQ(pending.size(), 2u);
  pending.back()(std::make_exception_ptr(qiv_api_auth::QivApiError("AUTH_FORBIDDEN", "授权已失效")));
  EXPECT_EQ(status(), "VO DOVI：未启动｜QIV API授权禁止");
  EXPECT_EQ(calls_.back(), "QIV API授权禁止|授权已失效");
  EXPECT_FALSE(app.auto_starting);
  EXPECT_TRUE(app.start_btn->isEnabled());

  app.start_btn->click();
  ASSERT_EQ(pending.size(), 3u);
  pending.back()(nullptr);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "open_mobile_browser"), 1);
  ASSERT_TRUE(started_other_than(nullptr));
  EXPECT_EQ(count_of(auto_log(), "[Runner启动]"), starts + 1);
  app.stop_btn->click();
  ASSERT_TRUE(stop_done());
}

// A stop while the start waits for its browser or in its pause ends the start: no runner
// follows, the panel reads "not started" and the start can be pressed again.
TEST_F(SupervisionTest, AStopWhileTheStartIsPendingEndsItWithoutARunner) {
  for (const bool in_pause : {false, true}) {
    SCOPED_TRACE(in_pause);
    std::vector<std::function<void(bool)>> pending;
    parts_.open_mobile_browser_off_gui = [&](App&, std::function<void(bool)> done) { pending.push_back(std::move(done)); };
    // A pause that lasts until the stop has been pressed.
    std::atomic<bool> stopped{false};
    App& app = make_app();
    const int starts = count_of(auto_log(), "[Runner启动]");
    app.start_btn->click();
    ASSERT_EQ(pending.size(), 1u);
    if (in_pause) {
      runner_supervision_world_slot().set([&stopped] {
        struct HeldClock final : qiv::Clock {
          std::atomic<bool>* stopped;
          SystemTime now() const override { return std::chrono::system_clock::now(); }
          SteadyTime monotonic() const override { return std::chrono::steady_clock::now(); }
          void sleep_for(std::chrono::milliseconds) override {
            while (!*stopped) std::this_thread::sleep_for(5ms);
          }
        };
        auto clock = std::make_shared<HeldClock>();
        clock->stopped = &stopped;
        RunnerSupervisionWorld w;
        w.clock = clock;
        return w;
      });
      pending.front()(true);
      EXPECT_EQ(status(), "VO DOVI：启动中｜等待 Runner 启动…");
    }
    app.parts.stop_auto(app, "USER_STOP", "App.stop_auto");
    stopped = true;
    EXPECT_EQ(status(), "VO DOVI：未启动");
    EXPECT_FALSE(app.auto_starting);
    EXPECT_TRUE(app.start_btn->isEnabled());
    EXPECT_FALSE(app.stop_btn->isEnabled());
    if (!in_pause) pending.front()(true);  // the browser's late answer
    qiv::test::process_events_until([] { return false; }, 300);
    EXPECT_FALSE(app.auto_proc);
    EXPECT_EQ(status(), "VO DOVI：未启动");
    EXPECT_EQ(count_of(auto_log(), "[Runner启动]"), starts);

    // A new start goes all the way.
    runner_supervision_world_slot().set([this] {
      RunnerSupervisionWorld w;
      w.clock = clock_;
      return w;
    });
    script(qiv::Json::array());
    app.start_btn->click();
    ASSERT_EQ(pending.size(), 2u);
    pending.back()(true);
    ASSERT_TRUE(started_other_than(nullptr));
    app.stop_btn->click();
    ASSERT_TRUE(stop_done());
    app_.reset();
    delete root_.data();
  }
}

// A process that never ends by itself, standing for the current runner.
struct StubRunner : RunnerProcess {
  long long pid() const override { return 4242; }
  std::optional<int> poll() override { return std::nullopt; }
};

TEST_F(SupervisionTest, MaintenanceLinesDriveTheNoticeUntilAutoGoesOnOrTheRunnerEnds) {
  App& app = make_app();
  app.auto_proc = std::make_shared<StubRunner>();
  auto line = [&](const std::string& text) {
    app.log_queue.put({"line", "[2026-12-17 10:00:00] " + text + "\n"});
    app.parts.drain_log_queue(app);
  };
  const QLabel* notice = app.website_maintenance_notice;
  line("[PC维护] ENTER WEBSITE_MAINTENANCE evidence=title；AUTO已安全暂停；EXECUTION_GATE=CLOSED。");
  EXPECT_EQ(notice->text().toStdString(), "QIV网站维护中\nAUTO已安全暂停\n网站恢复后将自动继续");
  EXPECT_FALSE(notice->isHidden());
  EXPECT_EQ(status(), "VO DOVI：网站维护中｜已安全暂停");
  line("[PC维护] EXIT WEBSITE_MAINTENANCE duration=12.5s");
  EXPECT_EQ(notice->text().toStdString(), "QIV网站维护已结束，正在重新核验网页状态；AUTO暂时保持暂停");
  EXPECT_EQ(status(), "VO DOVI：网站维护中｜已安全暂停");
  line("[PC恢复] ✅ 会话恢复，继续AUTO。");
  EXPECT_TRUE(notice->isHidden());
  EXPECT_EQ(status(), "VO DOVI：运行中");
  line("[PC恢复] ✅ 会话恢复，继续AUTO。");  // with the flag clear: nothing changes
  EXPECT_EQ(status(), "VO DOVI：运行中");

  line("[PC维护] STILL_MAINTENANCE duration=300s");
  EXPECT_TRUE(app.website_maintenance_active);
  app.log_queue.put({"exit", RunnerExitEvent{4242, -9}});
  app.parts.drain_log_queue(app);
  EXPECT_TRUE(notice->isHidden());
  EXPECT_FALSE(app.website_maintenance_active);
  EXPECT_EQ(status(), "VO DOVI：已停止｜退出码 信号 9 (SIGKILL)");
}

TEST_F(SupervisionTest, PaneDropsControlCharactersAndKeepsAtMost6000Lines) {
  App& app = make_app();
  app.log_queue.put({"line", std::string("[2026-12-17 10:00:00] a\x1b[31mb\tc\x7f") + "\n"});
  app.parts.drain_log_queue(app);
  EXPECT_EQ(pane(), "[2026-12-17 10:00:00] a [31mb c \n");

  app.log_box->clear();
  std::string text;
  for (int i = 1; i <= 5999; ++i) text += "[2026-12-17 10:00:00] line " + std::to_string(i) + "\n";
  app.parts.append_log(app, text);  // 6000 lines: the last, empty one included
  EXPECT_EQ(app.log_box->document()->blockCount(), 6000);
  app.parts.append_log(app, "[2026-12-17 10:00:00] line 6000\n");
  EXPECT_EQ(app.log_box->document()->blockCount(), 6001 - 999);
  EXPECT_EQ(app.log_box->document()->firstBlock().text().toStdString(), "[2026-12-17 10:00:00] line 1000");
}

TEST_F(SupervisionTest, DrainGoesOnAfterAFailingEventAndStaysArmed) {
  App& app = make_app();
  app.log_queue.put({"line", 42});  // not a line: its handler fails
  app.log_queue.put({"line", std::string("[2026-12-17 10:00:00] after the failure\n")});
  ASSERT_TRUE(pane_has("after the failure"));
  app.log_queue.put({"line", std::string("[2026-12-17 10:00:00] next pass\n")});
  EXPECT_TRUE(pane_has("next pass"));
}

TEST_F(SupervisionTest, ALifecycleEntryThatCannotBeWrittenIsStillShown) {
  App& app = make_app();
  std::filesystem::remove_all(qiv_app_paths::LOG_DIR());
  std::ofstream(qiv_app_paths::LOG_DIR()) << "a file where the folder belongs";
  _record_runner_exit(app, 77, 0);
  EXPECT_NE(pane().find("[Runner诊断] 生命周期日志写入失败：OSError"), std::string::npos) << pane();
  EXPECT_NE(pane().find("] reason=RUNNER_EXITED\n"), std::string::npos);
  EXPECT_EQ(_record_runner_exit(app, 77, 1), "RUNNER_EXITED");  // once per process id
  EXPECT_EQ(count_of(pane(), "[Runner退出]"), 1);
}

}  // namespace
}  // namespace qiv_pc_control::test
