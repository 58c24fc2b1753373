// The start button's browser step: the launched browser's identity wait runs on a
// worker thread while the window goes on running (its timers fire), then the browser is
// proven and embedded as by open_mobile_browser; a window closed or destroyed while the
// wait is pending gets no answer and leaves no browser behind.
#include <QTimer>
#include <atomic>

#include "fixture.hpp"
#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_control/embedded_browser/browser_launch.hpp"
#include "qiv_pc_control/embedded_browser/open_browser.hpp"

namespace qiv_pc_control::test {
namespace {
namespace ci = qiv_pc_chrome_identity;

// Holds the launch's identity wait on its thread until released (or the window
// closes), then runs the real wait; notes whether it ran on the GUI thread.
struct HeldWait {
  std::atomic<bool> release{false}, ran_on_gui{false}, returned{false};
  const std::thread::id gui = std::this_thread::get_id();
  qiv::ScopedHook<LaunchedBrowserWaitFn> hook{launched_browser_wait_slot(), [this](const LaunchedBrowser& launched) {
    ran_on_gui = std::this_thread::get_id() == gui;
    while (!release && !ran_on_gui && !launched.watch->closing) std::this_thread::sleep_for(5ms);
    std::optional<qiv::Json> proven = launched_browser_wait_slot().initial()(launched);
    returned = true;
    return proven;
  }};
};

// Counts the browser's identity checks (DevTools requests) made on the GUI thread.
struct GuiThreadChecks {
  std::atomic<int> count{0};
  const std::thread::id gui = std::this_thread::get_id();
  qiv::ScopedHook<qiv::Json(const ci::BrowserDemand&)> hook{
      ci::validate_dedicated_browser_slot(), [this](const ci::BrowserDemand& demand) {
        if (std::this_thread::get_id() == gui) ++count;
        return ci::validate_dedicated_browser_slot().initial()(demand);
      }};
};

TEST_F(EmbeddedBrowserE2E, TheLaunchWaitRunsOffTheGuiThreadAndTheBrowserIsEmbeddedAfterIt) {
  App& app = make_app();
  app._cancel_root_after(app.browser_start_after_id);  // the test opens the browser itself
  root_->show();
  GuiThreadChecks gui_checks;
  HeldWait wait;
  // The window's own timer: the wait is released only once it has fired three times.
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (++ticks == 3) wait.release = true;
  });
  timer.start(20);

  std::optional<bool> answer;
  open_mobile_browser_off_gui(app, [&](bool ok) { answer = ok; });
  EXPECT_FALSE(answer);  // pending: the launch is started, its proof not yet
  ASSERT_TRUE(app.chrome_proc);
  ASSERT_TRUE(within(60s, [&] { return answer.has_value(); })) << control_log();
  EXPECT_FALSE(wait.ran_on_gui);
  EXPECT_GE(ticks, 3);

  // Then as open_mobile_browser: proven, embedded, first binding recorded.
  EXPECT_TRUE(*answer) << app.browser_status.toStdString() << "\n" << control_log();
  EXPECT_TRUE(calls_.empty()) << (calls_.empty() ? "" : calls_.front());  // no error box
  EXPECT_TRUE(embedded_within(app, 30s)) << app.browser_status.toStdString();
  ASSERT_TRUE(app.chrome_pid && app.chrome_hwnd);
  EXPECT_EQ(*app.chrome_pid, app.chrome_proc->pid());
  const qiv::Json marker = ci::read_identity_marker().value_or(qiv::Json());
  EXPECT_EQ(marker["pid"], *app.chrome_pid);
  EXPECT_EQ(marker["window_hwnd"], static_cast<long long>(*app.chrome_hwnd));
  EXPECT_EQ(marker["app_mode_verified"], true);
  EXPECT_EQ(ci::window_parent(static_cast<long long>(*app.chrome_hwnd)), app.host_hwnd);
  EXPECT_NE(control_log().find("reason=Launched Chrome identity verified"), std::string::npos);
  EXPECT_FALSE(app._chrome_launched_identity);

  // An open on the embedded browser proves it again, also off the GUI thread.
  EXPECT_EQ(open_and_wait(app), std::optional<bool>(true)) << control_log();
  EXPECT_NE(control_log().find("reason=existing embedded HWND/PID/9333 identity reused"), std::string::npos);
  EXPECT_EQ(gui_checks.count, 0) << "identity checks on the GUI thread";

  app.on_close();
  EXPECT_TRUE(within(5s, [] { return dedicated_browsers().empty(); }));
}

TEST_F(EmbeddedBrowserE2E, AWindowClosedOrDestroyedDuringTheLaunchWaitGetsNoAnswerAndLeavesNoBrowser) {
  for (const bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed);
    App& app = make_app();
    app._cancel_root_after(app.browser_start_after_id);
    root_->show();
    HeldWait wait;
    bool answered = false;
    open_mobile_browser_off_gui(app, [&](bool) { answered = true; });
    ASSERT_TRUE(app.chrome_proc);
    const long long pid = app.chrome_proc->pid();
    // The browser comes up meanwhile.
    ASSERT_TRUE(within(30s, [] { return dedicated_browsers().size() == 1; }));
    if (destroyed) {
      app_.reset();
      delete root_.data();
    } else {
      app.on_close();
      EXPECT_NE(control_log().find("PID=" + std::to_string(pid) + "\r\nreason=CONTROL_SHUTDOWN\r\naction=TERMINATE_OWNED_PROCESS"),
                std::string::npos);
    }
    ASSERT_TRUE(within(30s, [&] { return wait.returned.load(); }));
    process_events_for(200);  // the posted result arrives
    EXPECT_FALSE(answered);
    EXPECT_TRUE(within(10s, [] { return dedicated_browsers().empty(); })) << control_log();
    if (destroyed) {
      EXPECT_NE(control_log().find("reason=WINDOW_GONE_DURING_START\r\naction=TERMINATE_OWNED_PROCESS"), std::string::npos)
          << control_log();
    }
  }
}

}  // namespace
}  // namespace qiv_pc_control::test
