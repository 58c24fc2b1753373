// The guarded timers, the worker result drain and the shutdown of the main window.
#include <QPushButton>
#include <QIcon>
#include <QPixmap>
#include <any>
#include <thread>
#include <stdexcept>

#include "app_fixture.hpp"
#include "support/scoped_env.hpp"

namespace qiv_pc_control::test {
namespace {

// poll returns exit_code, so leaving it empty keeps the runner running and setting it marks the
// runner ended.
struct FakeRunner : RunnerProcess {
  std::optional<int> exit_code;
  long long pid() const override { return 4242; }
  std::optional<int> poll() override { return exit_code; }
};

struct FakeDialog : ClosableDialog {
  int closed = 0;
  void close() override { ++closed; }
};

// Returns -1 when the id is empty or no longer pending.
long long delay_of(App& app, TimerId id) {
  for (const auto& p : app.scheduler().pending()) {
    if (id && p.id == *id) return p.delay_ms;
  }
  return -1;
}

TEST_F(AppTest, StartTimersAreArmedInOrderAndRunInTime) {
  qiv::test::ScopedEnv env;
  // Surrounding spaces are accepted for "1" here, while "true", "1.0", "0" and "" in the next test
  // arm no self-test timer.
  env.set("QIV_PC_COMPILED_CONTROL_SMOKE", " 1 ");
  parts_.load_txt_inbox_switch = [] { return true; };
  App& app = make_app();
  EXPECT_EQ(calls_, (std::vector<std::string>{"start_support_unread_polling", "start_txt_inbox_polling",
                                              "schedule_api_auth_tick"}));
  // Ids rise in arming order: log drain 100 ms, UI queue 50 ms, browser start 700 ms, embed check
  // 1400 ms, self test 2500 ms.
  const std::vector<std::pair<TimerId, long long>> armed = {{app.log_drain_after_id, 100},
                                                            {app.ui_queue_after_id, 50},
                                                            {app.browser_start_after_id, 700},
                                                            {app.embed_after_id, 1400},
                                                            {app.smoke_after_id, 2500}};
  int previous_id = 0;
  for (const auto& [id, delay] : armed) {
    ASSERT_TRUE(id);
    EXPECT_GT(*id, previous_id);
    previous_id = *id;
    EXPECT_EQ(delay_of(app, id), delay);
  }

  calls_.clear();
  process_events_for(1700);
  // A call that never happened gets calls_.size(), so it compares as coming last.
  const auto first = [&](const std::string& c) { return std::find(calls_.begin(), calls_.end(), c) - calls_.begin(); };
  EXPECT_LT(first("drain_log_queue"), first("open_mobile_browser"));
  EXPECT_LT(first("open_mobile_browser"), first("periodic_embed_check"));
  EXPECT_EQ(count("open_mobile_browser"), 1);
  EXPECT_EQ(count("periodic_embed_check"), 1);
  // With a 100 ms drain period, about 16 passes fit in 1700 ms; at least 10 is asked for, to leave
  // room for timing.
  EXPECT_GE(count("drain_log_queue"), 10);
  // The periodic forms armed their next run, the drain its next pass.
  EXPECT_EQ(delay_of(app, app.embed_after_id), 1500);
  EXPECT_EQ(delay_of(app, app.log_drain_after_id), 100);
  EXPECT_EQ(delay_of(app, app.ui_queue_after_id), 50);
  EXPECT_TRUE(app.scheduler().is_pending(app.smoke_after_id));
}

TEST_F(AppTest, WithoutTheSwitchesNoInboxPollAndNoSelfTestRunner) {
  for (const char* value : {"0", "true", "", "1.0"}) {
    qiv::test::ScopedEnv env;
    env.set("QIV_PC_COMPILED_CONTROL_SMOKE", value);
    calls_.clear();
    App& app = make_app();
    EXPECT_FALSE(app.smoke_after_id) << value;
    // The inbox switch comes from the fixture's parts here, and no inbox poll starts.
    EXPECT_EQ(count("start_txt_inbox_polling"), 0);
    app_.reset();
    delete root_.data();
  }
}

// The check throws on each run, yet still re-arms: in 3100 ms it runs at 1400 and 2900 (1400 +
// 1500), so exactly twice, and each error is logged with its callback name.
TEST_F(AppTest, PeriodicTimersSurviveAFailingRun) {
  int runs = 0;
  parts_.periodic_embed_check = [&](App&) {
    ++runs;
    throw std::runtime_error("embed check broke");
  };
  App& app = make_app();
  process_events_for(3100);
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(app.scheduler().is_pending(app.embed_after_id));
  EXPECT_NE(control_log().find("callback=App._periodic_embed_check\r\nerror=RuntimeError: embed check broke\r\n"),
            std::string::npos);
}

TEST_F(AppTest, ShutdownDisarmsEverythingAndLateTimersStaySilent) {
  App& app = make_app();
  auto dialog = std::make_shared<FakeDialog>();
  app.support_dialog = dialog;
  bool late = false;
  // A timer armed before shutdown must never call back, even 100 ms later.
  app._schedule_root_after(10, [&] { late = true; });
  app._begin_shutdown();
  EXPECT_TRUE(app.closing);
  EXPECT_TRUE(app.scheduler().pending().empty());
  for (TimerId id : {app.ui_queue_after_id, app.log_drain_after_id, app.embed_after_id, app.browser_start_after_id,
                     app.smoke_after_id, app.browser_layout_after, app.right_layout_after}) {
    EXPECT_FALSE(id);
  }
  EXPECT_EQ(count("stop_support_unread_polling(clear)"), 1);
  EXPECT_EQ(dialog->closed, 1);
  EXPECT_EQ(app.support_dialog, nullptr);
  // Once closing, new timers are refused and cancelling nothing is allowed.
  EXPECT_FALSE(app._schedule_root_after(0, [&] { late = true; }));
  app._cancel_root_after(std::nullopt);
  process_events_for(100);
  EXPECT_FALSE(late);
  EXPECT_EQ(count("periodic_embed_check"), 0);
}

TEST_F(AppTest, ATimerFiringAfterClosingDoesNotCallBack) {
  App& app = make_app();
  bool called = false;
  app._schedule_root_after(20, [&] { called = true; });
  // The timer is still armed, so only the closing flag keeps its callback from running.
  app.closing = true;  // closing without cancelling, as when a cancel failed
  process_events_for(80);
  EXPECT_FALSE(called);
}

// One drain pass keeps posting order, skips unknown events and events with no handler, logs a
// throwing handler and goes on, then re-arms itself at 50 ms.
TEST_F(AppTest, TheDrainSurvivesUnknownEventsAndFailingHandlers) {
  std::vector<std::string> handled;
  parts_.ui_handlers["support_unread"] = [&](App&, const std::any& outcome) {
    handled.push_back("support_unread " + std::any_cast<std::string>(outcome));
  };
  parts_.ui_handlers["rule_push"] = [&](App&, const std::any&) -> void {
    handled.push_back("rule_push");
    throw std::runtime_error("push handler broke");
  };
  App& app = make_app();
  app.post_ui_result("no_such_event", 1);
  app.post_ui_result("rule_push", std::string("x"));
  app.post_ui_result("support_unread", std::string("first"));
  app.post_ui_result("txt_inbox", std::string("no handler yet"));
  app.post_ui_result("support_unread", std::string("second"));
  app._drain_ui_queue();
  EXPECT_EQ(handled, (std::vector<std::string>{"rule_push", "support_unread first", "support_unread second"}));
  EXPECT_EQ(app.ui_result_queue.size(), 0u);
  EXPECT_EQ(delay_of(app, app.ui_queue_after_id), 50);
  EXPECT_NE(control_log().find("] [PC界面回调失败]\r\ncallback=UiResult rule_push\r\nerror=RuntimeError: push handler broke\r\n"),
            std::string::npos);

  // Items posted from a worker reach their handler through the armed pass.
  std::thread worker([&] { app.post_ui_result("support_unread", std::string("from worker")); });
  worker.join();
  process_events_for(150);
  EXPECT_EQ(handled.back(), "support_unread from worker");
}

// A handler that shuts the window down ends the pass: the second item stays queued and the queue
// timer is not re-armed.
TEST_F(AppTest, AHandlerThatEndsTheWindowEndsThePass) {
  int handled = 0;
  parts_.ui_handlers["api_auth"] = [&](App& app, const std::any&) {
    ++handled;
    app._begin_shutdown();
    app.destroy_root();
  };
  App& app = make_app();
  app.post_ui_result("api_auth", 0);
  app.post_ui_result("api_auth", 0);
  app._drain_ui_queue();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(app.ui_result_queue.size(), 1u);
  EXPECT_FALSE(app.ui_queue_after_id);
}

// A runner that has already ended skips both the question and stop_auto; Chrome cleanup still
// runs, and the root is deleted once events run, which nulls the QPointer.
TEST_F(AppTest, CloseWithoutRunnerCleansUpAndEndsTheWindow) {
  App& app = make_app();
  app.auto_proc = std::make_shared<FakeRunner>();
  static_cast<FakeRunner&>(*app.auto_proc).exit_code = 0;  // the runner already ended
  root_->close();
  EXPECT_TRUE(app.root_destroyed());
  EXPECT_TRUE(app.closing);
  EXPECT_EQ(count("cleanup_owned_chrome CONTROL_SHUTDOWN"), 1);
  EXPECT_EQ(std::count_if(calls_.begin(), calls_.end(), [](const std::string& c) { return c.rfind("ask", 0) == 0 || c.rfind("stop_auto", 0) == 0; }), 0);
  process_events_for(20);
  EXPECT_TRUE(root_.isNull());
}

// With the runner running (no exit code), answering No leaves the window open with its timers
// armed; answering Yes stops the runner, cleans up Chrome and destroys the window.
TEST_F(AppTest, CloseWhileTheRunnerRunsAsksFirst) {
  App& app = make_app();
  app.auto_proc = std::make_shared<FakeRunner>();
  answer_yes_ = false;
  app.on_close();
  EXPECT_EQ(count("ask 关闭 PC版 关闭控制中心会同时停止 VO DOVI。\n\n确定关闭？"), 1);
  EXPECT_FALSE(app.closing);
  EXPECT_FALSE(app.root_destroyed());
  EXPECT_TRUE(app.scheduler().is_pending(app.embed_after_id));

  answer_yes_ = true;
  app.on_close();
  EXPECT_EQ(count("stop_auto CONTROL_SHUTDOWN App.on_close(WINDOW_CLOSE)"), 1);
  EXPECT_EQ(count("cleanup_owned_chrome CONTROL_SHUTDOWN"), 1);
  EXPECT_TRUE(app.root_destroyed());
}

// Both cleanup steps throw, yet each runs once, the icon is cleared and the window is destroyed;
// each failure is logged, the filesystem_error as OSError.
TEST_F(AppTest, EveryCloseStepRunsWhenOneFails) {
  parts_.stop_auto = [this](App&, const std::string&, const std::string&) {
    calls_.push_back("stop_auto");
    throw std::runtime_error("stop failed");
  };
  parts_.cleanup_owned_chrome = [this](App&, const std::string&) {
    calls_.push_back("cleanup");
    throw std::filesystem::filesystem_error("chrome cleanup failed", std::make_error_code(std::errc::io_error));
  };
  App& app = make_app();
  app.auto_proc = std::make_shared<FakeRunner>();
  root_->setWindowIcon(QIcon(QPixmap(16, 16)));
  app.on_close();
  EXPECT_EQ(count("stop_auto"), 1);
  EXPECT_EQ(count("cleanup"), 1);
  EXPECT_TRUE(root_->windowIcon().isNull());
  EXPECT_TRUE(app.root_destroyed());
  const std::string log = control_log();
  EXPECT_NE(log.find("callback=App.stop_auto\r\nerror=RuntimeError: stop failed"), std::string::npos);
  EXPECT_NE(log.find("callback=App._cleanup_owned_chrome\r\nerror=OSError: "), std::string::npos);
}

TEST(WidgetTimers, OneTimerPerPropertyAndNoneForAClosingDialog) {
  qiv::test::ensure_qt_widgets_application();
  QWidget dialog;
  std::vector<std::string> fired;
  auto report = [&](const std::string& where, const std::exception& e) { fired.push_back("error " + where); };
  // A second timer under the same property replaces the first, so only "second" fires; the
  // property holds the newest id and is removed once it fires.
  const TimerId first = _schedule_widget_after(&dialog, "_poll_after_id", 20, [&] { fired.push_back("first"); }, report);
  const TimerId second = _schedule_widget_after(&dialog, "_poll_after_id", 20, [&] { fired.push_back("second"); }, report);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(dialog.property("_poll_after_id").toInt(), *second);
  // A throwing callback goes to report with its property name and does not stop other timers.
  _schedule_widget_after(&dialog, "_other", 10, [&] { throw std::runtime_error("x"); }, report);
  process_events_for(80);
  EXPECT_EQ(fired, (std::vector<std::string>{"error _other", "second"}));
  EXPECT_FALSE(dialog.property("_poll_after_id").isValid());

  _schedule_widget_after(&dialog, "_poll_after_id", 10, [&] { fired.push_back("late"); }, report);
  // Marking the dialog as closing silences the pending "late" timer and refuses new ones, so fired
  // stays at its two entries.
  mark_widget_closing(&dialog);
  EXPECT_FALSE(_tk_widget_alive(&dialog));
  EXPECT_FALSE(_schedule_widget_after(&dialog, "_poll_after_id", 0, [&] { fired.push_back("new"); }, report));
  process_events_for(50);
  EXPECT_EQ(fired.size(), 2u);
}

}  // namespace
}  // namespace qiv_pc_control::test
