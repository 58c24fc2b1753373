// The runner's app-window recovery between the two programs as a user runs them: the
// packaged QIV under a private X server with a saved session and site account, its
// start button pressed with the mouse, the built QIV_PC_RUNNER it starts, the vendor and
// site simulators. A blank tab keeps the browser alive while the test closes the app
// page; the runner asks for a new app window, the control program re-invokes the
// browser, embeds the new window in its host and answers, and the runner binds the page.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/websocket.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_chrome_identity/page_target_health.hpp"
#include "qiv_pc_control/widget_report.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "support/child_program.hpp"
#include "support/control_program_test.hpp"
#include "support/main_road_ground.hpp"
#include "support/scoped_env.hpp"
#include "support/screen_user.hpp"
#include "support/temp_dir.hpp"
#include "util/settings.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
namespace ci = qiv_pc_chrome_identity;
using namespace std::chrono_literals;

template <class F>
bool within(std::chrono::milliseconds limit, F probe) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (probe()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return probe();
}

Json browser_call(const std::string& method, const Json& params) {
  const Json version = ci::fetch_cdp_json("/json/version");
  auto ws = platform::websocket_connect(version["webSocketDebuggerUrl"].get<std::string>(), 10.0, 10.0);
  Json result = qiv_single_bet_test_v1_5::cdp_call(*ws, method, params, nullptr, 20);
  ws->close();
  return result;
}

Json site_pages() { return ci::list_live_qiv_page_targets(ci::fetch_cdp_json("/json/list"), settings::site_host()); }

// Covers the page of `websocket_url` with one colour; false when it cannot be reached.
bool paint_page(const std::string& websocket_url) {
  try {
    auto ws = platform::websocket_connect(websocket_url, 10.0, 10.0);
    qiv_single_bet_test_v1_5::cdp_call(
        *ws, "Runtime.evaluate",
        Json{{"expression", "(() => { if (document.getElementById('qiv-test-paint')) return 0;"
                            " const d = document.createElement('div'); d.id = 'qiv-test-paint'; d.style.cssText ="
                            " 'position:fixed;left:0;top:0;right:0;bottom:0;z-index:2147483647;background:rgb(18,171,52)';"
                            " document.documentElement.appendChild(d); return 1; })()"}},
        nullptr, 20);
    ws->close();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Every request and answer that passes through the exchange files, read every 20 ms:
// the runner deletes both once it has taken its answer.
class ExchangeWatch {
 public:
  ExchangeWatch()
      : thread_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
            keep(ci::read_app_recovery_request(), requests_);
            keep(ci::read_app_recovery_response(), responses_);
            std::this_thread::sleep_for(20ms);
          }
        }) {}
  std::vector<Json> requests() const { return copy(requests_); }
  std::vector<Json> responses() const { return copy(responses_); }

 private:
  void keep(const std::optional<Json>& seen, std::vector<Json>& into) {
    if (!seen || seen->empty()) return;
    std::lock_guard hold(mutex_);
    if (into.empty() || into.back() != *seen) into.push_back(*seen);
  }
  std::vector<Json> copy(const std::vector<Json>& v) const {
    std::lock_guard hold(mutex_);
    return v;
  }
  mutable std::mutex mutex_;
  std::vector<Json> requests_, responses_;
  std::jthread thread_;
};

class AppWindowRecoveryProgram : public ControlProgramTest {
 protected:
  void SetUp() override {
    ControlProgramTest::SetUp();
    env_.set("DISPLAY", x_.display());  // the test reads the window tree too
    prepare_main_road_for_control_program(site_, rules_path_);
  }
  std::string runner_log() const { return read_all(qiv_app_paths::AUTO_LOG_PATH()); }

  ScopedEnv env_;
  TempDir report_dir_;
};

TEST_F(AppWindowRecoveryProgram, ALostAppPageIsReopenedInTheHostAndTheRunnerBindsIt) {
  auto env = window_env();
  env[qiv_pc_control::WIDGET_REPORT_ENV] = (report_dir_.path() / "widgets.json").string();
  ChildProgram qiv(kQivProgram, env);
  X11Session x(x_.display());
  const auto main_window = x.wait_window(kMainWindowTitle);
  ASSERT_TRUE(main_window) << qiv.err();
  ASSERT_TRUE(within(60s, [&] { return control_log().find("[Chrome嵌入]\r\nPID=") != std::string::npos; }))
      << control_log();

  // The start button, once the session check has enabled it, pressed as a user would.
  EXPECT_TRUE(x.save_screenshot(artifact_path("app_window_recovery_before_start.png").string()));
  ScreenUser user(x_.display(), report_dir_.path() / "widgets.json", report_dir_.path());
  ASSERT_TRUE(user.click(in_window(kMainWindowTitle, "QPushButton", "▶ 启动 VO DOVI")));
  ASSERT_TRUE(within(90s, [&] { return runner_log().find("[运行]") != std::string::npos; }))
      << runner_log() << control_log();
  const std::string started = runner_log();
  ASSERT_NE(started.find("[PC恢复] ✅ 会话恢复，继续AUTO。"), std::string::npos) << started;

  const Json marker = ci::read_identity_marker().value_or(Json::object());
  const long long browser = ci::whole_number_field_or_zero(marker, "pid");
  const long long old_window = ci::whole_number_field_or_zero(marker, "window_hwnd");
  const long long host = ci::whole_number_field_or_zero(marker, "host_hwnd");
  ASSERT_GT(browser, 0) << marker.dump();
  ASSERT_NE(host, 0) << marker.dump();
  ASSERT_EQ(ci::window_parent(old_window), host);

  // A blank tab keeps the browser alive; the app page goes.
  ExchangeWatch watch;
  browser_call("Target.createTarget", Json{{"url", "about:blank"}});
  const Json before = site_pages();
  ASSERT_EQ(before.size(), 1u) << before.dump();
  browser_call("Target.closeTarget", Json{{"targetId", before[0]["id"]}});

  Json request, answer;
  const bool answered = within(25s, [&] {
    for (const Json& r : watch.responses())
      for (const Json& q : watch.requests())
        if (ci::whole_number_field_or_zero(r, "generation") == ci::whole_number_field_or_zero(q, "generation")) {
          request = q;
          answer = r;
          return true;
        }
    return false;
  });
  ASSERT_TRUE(answered) << control_log() << runner_log();
  const long long generation = ci::whole_number_field_or_zero(request, "generation");
  ASSERT_GT(generation, 0);
  ASSERT_EQ(answer["status"], "PASS") << answer.dump() << control_log();
  EXPECT_EQ(answer["pid"], browser);
  EXPECT_EQ(request["browser_pid"], browser);
  const std::string target = ci::text_field(answer, "target_id");
  const long long window = ci::whole_number_field_or_zero(answer, "window_hwnd");
  EXPECT_NE(window, old_window);
  for (const Json& old : request["old_hwnds"]) EXPECT_NE(old, window) << request.dump();
  EXPECT_EQ(answer["host_hwnd"], host);
  EXPECT_EQ(ci::window_parent(window), host);
  Json pages = site_pages();
  ASSERT_EQ(pages.size(), 1u) << pages.dump();
  EXPECT_EQ(pages[0]["id"], target);

  const Json committed = ci::read_identity_marker().value_or(Json::object());
  EXPECT_EQ(committed["app_mode_verified"], true) << committed.dump();
  EXPECT_EQ(committed["window_hwnd"], window);
  EXPECT_EQ(committed["target_id"], target);
  EXPECT_EQ(committed["recovery_generation"], generation);

  const std::string log = control_log();
  const std::string g = "[App窗口恢复]\r\ngeneration=" + std::to_string(generation) + "\r\nPID=" + std::to_string(browser);
  const size_t begin = log.find(g + "\r\nresult=BEGIN");
  const size_t pass = log.find(g + "\r\nHWND=" + std::to_string(window) + "\r\ntarget=" + target + "\r\nresult=PASS");
  ASSERT_NE(begin, std::string::npos) << log;
  ASSERT_NE(pass, std::string::npos) << log;
  EXPECT_LT(begin, pass);

  // The runner takes the new page and goes on with AUTO.
  const std::string bound = "[Target恢复] Browser identity复核通过；target=" + target.substr(0, 40) + "；action=created；";
  ASSERT_TRUE(within(30s, [&] {
    const std::string out = runner_log();
    const size_t at = out.find(bound, started.size());
    return at != std::string::npos && out.find("[PC恢复] ✅ 会话恢复，继续AUTO。", at) != std::string::npos;
  })) << runner_log();

  // The page shows in the host: first as it is, then covered with a colour the test
  // looks for at the host's centre.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(x.save_screenshot(artifact_path("app_window_recovery_program.png").string()));
  const auto host_info = x.window_info(static_cast<unsigned long>(host));
  ASSERT_TRUE(host_info);
  QRgb pixel = 0;
  within(15s, [&] {
    paint_page(pages[0]["webSocketDebuggerUrl"].get<std::string>());
    const QImage screen = x.screenshot();
    pixel = screen.pixel(host_info->x + host_info->width / 2, host_info->y + host_info->height / 2) & 0xFFFFFF;
    return pixel == (qRgb(18, 171, 52) & 0xFFFFFF);
  });
  EXPECT_EQ(pixel, qRgb(18, 171, 52) & 0xFFFFFF) << std::hex << pixel;
  EXPECT_TRUE(x.save_screenshot(artifact_path("app_window_recovery_program_painted.png").string()));

  // Ending the program ends the runner it started.
  qiv.signal(SIGTERM);
  EXPECT_TRUE(qiv.wait(30s).has_value()) << qiv.err();
  const std::string out = runner_log();
  const size_t pid_at = out.find("] PID=", out.find("[Runner启动]"));
  ASSERT_NE(pid_at, std::string::npos) << out;
  const int runner_pid = std::stoi(out.substr(pid_at + 6));
  EXPECT_TRUE(within(10s, [&] { return ::kill(runner_pid, 0) == -1; }));
}

}  // namespace
}  // namespace qiv::test
