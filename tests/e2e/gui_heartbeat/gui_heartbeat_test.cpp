// The packaged QIV keeps answering while it works: its GUI thread's 50 ms heartbeat
// (QIV_PC_GUI_HEARTBEAT) never misses 250 ms through the automatic browser open, the
// start button with its runner, "打开/恢复浏览器" on the embedded browser, the stop
// button, and "打开/恢复浏览器" once more after the browser was killed (a new launch,
// its identity wait and its window search). Each action is pressed with the mouse
// through the X test extension and still does its job.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_control/gui_heartbeat.hpp"
#include "qiv_pc_control/widget_report.hpp"
#include "support/child_program.hpp"
#include "support/control_program_test.hpp"
#include "support/main_road_ground.hpp"
#include "support/occurrences.hpp"
#include "support/screen_user.hpp"
#include "support/temp_dir.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
namespace ci = qiv_pc_chrome_identity;
using namespace std::chrono_literals;

constexpr long long kLongestGapMs = 250;

long long steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The heartbeat's ticks, in the order written.
std::vector<long long> ticks(const fs::path& file) {
  std::ifstream in(file);
  std::vector<long long> out;
  for (long long t; in >> t;) out.push_back(t);
  return out;
}

// The longest time between two ticks within [from, to] and where it began: the ticks
// on both sides of the span count, so a GUI thread stuck at either end is seen. A
// length of -1 when the ticks do not cover the span.
struct Gap {
  long long length = -1;
  long long began = 0;
};
Gap longest_gap(const std::vector<long long>& t, long long from, long long to) {
  if (t.empty() || t.front() > from || t.back() < to) return {};
  Gap longest{0, from};
  for (size_t i = 1; i < t.size(); ++i)
    if (t[i] > from && t[i - 1] < to && t[i] - t[i - 1] > longest.length) longest = {t[i] - t[i - 1], t[i - 1]};
  return longest;
}

class GuiHeartbeatProgram : public ControlProgramTest {
 protected:
  void SetUp() override {
    ControlProgramTest::SetUp();
    prepare_main_road_for_control_program(site_, rules_path_);
  }
  std::string runner_log() const { return read_all(qiv_app_paths::AUTO_LOG_PATH()); }
  fs::path heartbeat() const { return report_dir_.path() / "heartbeat.txt"; }

  // The GUI thread answered through `action`, from `from` until now: no two heartbeat
  // ticks 250 ms or more apart (waited for until a tick after now is written).
  void expect_answering(long long from, const std::string& action) {
    const long long to = steady_ms();
    wait_until([&] { return !ticks(heartbeat()).empty() && ticks(heartbeat()).back() > to; }, 5s);
    const Gap gap = longest_gap(ticks(heartbeat()), from, to);
    ASSERT_GE(gap.length, 0) << action << ": the heartbeat does not cover the action";
    std::cout << action << ": longest heartbeat gap " << gap.length << " ms\n";
    EXPECT_LT(gap.length, kLongestGapMs) << action << ": the GUI thread gave no heartbeat for " << gap.length
                                         << " ms, from " << gap.began - from << " ms after the action began ("
                                         << to - from << " ms in all)";
  }
  // The text of the main window's widget of `cls` whose text starts with `prefix`.
  static bool shows(const ScreenUser& user, const std::string& cls, const std::string& prefix) {
    for (const ShownWidget& w : user.widgets())
      if (w.window() == kMainWindowTitle && w.cls() == cls && w.text().rfind(prefix, 0) == 0) return true;
    return false;
  }
  static bool pane_has(const ScreenUser& user, const std::string& part) {
    for (const ShownWidget& w : user.widgets())
      if (w.window() == kMainWindowTitle && w.cls() == "QPlainTextEdit" && w.text().find(part) != std::string::npos)
        return true;
    return false;
  }

  TempDir report_dir_;
};

TEST_F(GuiHeartbeatProgram, TheWindowAnswersThroughOpenStartStopAndANewLaunch) {
  auto env = window_env();
  env[qiv_pc_control::WIDGET_REPORT_ENV] = (report_dir_.path() / "widgets.json").string();
  env[qiv_pc_control::GUI_HEARTBEAT_ENV] = heartbeat().string();
  ChildProgram qiv(kQivProgram, env);
  X11Session x(x_.display());
  ASSERT_TRUE(x.wait_window(kMainWindowTitle)) << qiv.err();
  // The automatic open follows 700 ms after the window: the browser is launched, proven
  // and embedded.
  const long long shown = steady_ms();
  ScreenUser user(x_.display(), report_dir_.path() / "widgets.json", report_dir_.path());
  const auto button = [](const char* text) { return in_window(kMainWindowTitle, "QPushButton", text); };
  ASSERT_TRUE(user.wait_for(button("打开/恢复浏览器")));
  const std::string embedded = "[Chrome嵌入]\r\nPID=";
  ASSERT_TRUE(wait_until([&] { return control_log().find(embedded) != std::string::npos; }, 60s)) << control_log();
  expect_answering(shown, "the automatic open");

  // Start: the runner is spawned and its lines reach the pane.
  long long from = steady_ms();
  ASSERT_TRUE(user.click(button("▶ 启动 VO DOVI")));
  ASSERT_TRUE(wait_until([&] { return shows(user, "QLabel", "VO DOVI：运行中｜PID "); }, 60s));
  ASSERT_TRUE(wait_until([&] { return pane_has(user, "QIV PC手机模式 AUTO v"); }, 60s)) << runner_log();
  EXPECT_TRUE(pane_has(user, "【PC手机模式】AUTO 已启动"));
  expect_answering(from, "the start");
  const std::string journal = runner_log();
  const size_t pid_at = journal.find("] PID=", journal.find("[Runner启动]"));
  ASSERT_NE(pid_at, std::string::npos) << journal;
  const int runner = std::stoi(journal.substr(pid_at + 6));

  // "打开/恢复浏览器" on the embedded browser: proven again and kept.
  const size_t reused_before = count_of(control_log(), "reason=existing embedded HWND/PID/9333 identity reused");
  from = steady_ms();
  ASSERT_TRUE(user.click(button("打开/恢复浏览器")));
  ASSERT_TRUE(wait_until(
      [&] { return count_of(control_log(), "reason=existing embedded HWND/PID/9333 identity reused") > reused_before; },
      30s))
      << control_log();
  expect_answering(from, "打开/恢复浏览器 on the embedded browser");

  // Stop: the runner ends and the panel says so.
  from = steady_ms();
  ASSERT_TRUE(user.click(button("■ 停止 AUTO")));
  ASSERT_TRUE(wait_until([&] { return shows(user, "QLabel", "VO DOVI：已停止"); }, 30s));
  EXPECT_EQ(::kill(runner, 0), -1);
  expect_answering(from, "the stop");

  // "打开/恢复浏览器" after the browser was killed: a new one is launched and embedded.
  const long long old_browser = ci::whole_number_field_or_zero(ci::read_identity_marker().value_or(Json::object()), "pid");
  kill_browsers_on_profile(layout_.user_data_dir() / "chrome_mobile_profile");
  const size_t launches_before = count_of(control_log(), "reason=Launched Chrome identity verified");
  const size_t embeds_before = count_of(control_log(), embedded);
  from = steady_ms();
  ASSERT_TRUE(user.click(button("打开/恢复浏览器")));
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string log = control_log();
        return count_of(log, "reason=Launched Chrome identity verified") > launches_before && count_of(log, embedded) > embeds_before;
      },
      60s))
      << control_log();
  expect_answering(from, "打开/恢复浏览器 with a new launch");
  const long long new_browser = ci::whole_number_field_or_zero(ci::read_identity_marker().value_or(Json::object()), "pid");
  EXPECT_NE(new_browser, old_browser);
  EXPECT_GT(new_browser, 0);

  qiv.signal(SIGTERM);
  EXPECT_TRUE(qiv.wait(30s).has_value()) << qiv.err();
}

}  // namespace
}  // namespace qiv::test
