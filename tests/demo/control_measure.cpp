// The control program's figures on the simulators (not a test; scripts/measure_control.sh):
//   - the time from a login to QIV's main window shown: with a saved session and
//     "自动登录" (from starting QIV), and after a login typed into the dialog (from the
//     Return key that submits it);
//   - QIV's resident memory (VmRSS now, VmHWM its peak; the browser's processes not
//     counted) with the dedicated browser embedded and the runner running AUTO until
//     its bet has landed.
// Everything runs on a private X server; a picture of the window at the memory sample
// is saved in build/test-artifacts/measure_control_auto.png.
//   qiv_control_measure [--runs N]   (N logins of each kind, 3 by default)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qiv_credentials/credentials.hpp"
#include "qiv_pc_control/widget_report.hpp"
#include "support/child_program.hpp"
#include "support/chromium_harness.hpp"
#include "support/control_ground.hpp"
#include "support/control_program_test.hpp"
#include "support/fake_user.hpp"
#include "support/main_road_ground.hpp"
#include "support/screen_user.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_windows.hpp"

namespace {

namespace fs = std::filesystem;
namespace t = qiv::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

// The main window, polled every 5 ms; none after `limit`.
std::optional<t::X11WindowInfo> wait_main_window(t::X11Session& x, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (auto w = x.find_window(t::kMainWindowTitle)) return w;
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

// "VmRSS" / "VmHWM" of a process in kB (0 when unreadable).
long status_kb(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return 0;
}

// The runner started by `parent`, or 0.
int runner_child_of(int parent) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(entry.path() / "exe", ec).filename() != "QIV_PC_RUNNER") continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    long ppid = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + line.rfind(')') + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent)
      return std::stoi(name);
  }
  return 0;
}

void end_qiv(t::ChildProgram& qiv, const t::ControlGround& ground) {
  qiv.signal(SIGTERM);
  qiv.wait(30s);
  t::end_browsers_on_profile(ground.browser_profile());
}

std::string summary(std::vector<double> v) {
  if (v.empty()) return "无";
  std::sort(v.begin(), v.end());
  char out[96];
  std::snprintf(out, sizeof out, "中位 %.0f ms，最小 %.0f ms，最大 %.0f ms（%zu 次）", v[v.size() / 2], v.front(),
                v.back(), v.size());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QIV_TEST_CERTS", QIV_TEST_CERTS_DIR, 0);
  int runs = 3;
  if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::max(1, std::atoi(argv[2]));
  try {
    t::ControlGround ground(63);
    t::XvfbDisplay xvfb(1920, 1040);
    t::X11Session x(xvfb.display());
    t::FakeUser user(xvfb.display());
    std::vector<double> typed, automatic;
    t::TempDir report_dir;

    // A character the X test extension drops makes a wrong password: that attempt is
    // repeated (at most twice per run) and not counted.
    for (int i = 0, retries = 0; i < runs;) {
      qiv_credentials::clear_api_session();
      qiv_credentials::save_login_preferences("", false, false);
      t::ChildProgram qiv(t::kQivProgram, ground.qiv_env(xvfb.display()));
      auto dialog = x.wait_window("QIV 登录", 60s);
      if (!dialog) throw std::runtime_error("no login dialog: " + qiv.err());
      std::this_thread::sleep_for(500ms);
      user.move_to(dialog->x + 6, dialog->y + 6);
      user.click(1);
      std::this_thread::sleep_for(300ms);
      user.type(t::kMainRoadVendorUser);
      user.key("Tab");
      user.type(t::kMainRoadVendorPassword);
      const auto submitted = Clock::now();
      user.key("Return");
      const bool shown = wait_main_window(x, 20s).has_value();
      const double elapsed = ms_since(submitted);
      end_qiv(qiv, ground);
      if (!shown) {
        if (++retries > 2 * runs) throw std::runtime_error("the typed login never reached the main window");
        std::cout << "输入登录未被接受（键入的字符丢失？），重试" << std::endl;
        continue;
      }
      typed.push_back(elapsed);
      std::cout << "输入登录 " << ++i << ": 回车到主窗口 " << elapsed << " ms" << std::endl;
    }

    for (int i = 0; i < runs; ++i) {
      ground.save_session();
      const auto started = Clock::now();
      auto env = ground.qiv_env(xvfb.display());
      env[qiv_pc_control::WIDGET_REPORT_ENV] = (report_dir.path() / "widgets.json").string();
      t::ChildProgram qiv(t::kQivProgram, env);
      auto window = wait_main_window(x, 60s);
      if (!window) throw std::runtime_error("no main window with the saved session: " + qiv.err());
      automatic.push_back(ms_since(started));
      std::cout << "自动登录 " << i + 1 << ": 启动到主窗口 " << automatic.back() << " ms" << std::endl;
      if (i + 1 < runs) {
        end_qiv(qiv, ground);
        continue;
      }

      // The last one goes on: the browser embedded, AUTO started, the bet awaited.
      for (int s = 0; s < 300 && t::browsers_on_profile(ground.browser_profile()).empty(); ++s)
        std::this_thread::sleep_for(100ms);
      std::this_thread::sleep_for(8s);
      std::cout << "主窗口 " << window->x << "," << window->y << " " << window->width << "x" << window->height
                << std::endl;
      t::ScreenUser screen(xvfb.display(), report_dir.path() / "widgets.json", report_dir.path());
      screen.click(t::in_window(t::kMainWindowTitle, "QPushButton", "▶ 启动 VO DOVI"));
      int runner = 0;
      for (int s = 0; s < 100 && !(runner = runner_child_of(qiv.pid())); ++s) std::this_thread::sleep_for(100ms);
      if (runner) {
        std::cout << "AUTO 已启动（runner pid " << runner << "），比赛到第66分钟" << std::endl;
        ground.set_game_minute(66);
        for (int s = 0; s < 600 && ground.ledger().empty(); ++s) std::this_thread::sleep_for(100ms);
        std::cout << "模拟站账本 " << ground.ledger().size() << " 笔" << std::endl;
      } else {
        std::cout << "AUTO 未启动（「▶ 启动 VO DOVI」未出现或不可用）；内存为未运行 runner 时的数值" << std::endl;
      }
      const fs::path png = t::artifact_path("measure_control_auto.png");
      x.save_screenshot(png.string());
      std::cout << "QIV 内存（不含浏览器）: VmRSS " << status_kb(qiv.pid(), "VmRSS") / 1024.0 << " MB，VmHWM "
                << status_kb(qiv.pid(), "VmHWM") / 1024.0 << " MB；截图 " << png.string() << std::endl;
      if (runner)
        std::cout << "runner 内存: VmRSS " << status_kb(runner, "VmRSS") / 1024.0 << " MB" << std::endl;
      end_qiv(qiv, ground);
    }
    std::cout << "== 输入登录（回车到主窗口）: " << summary(typed) << "\n== 自动登录（启动到主窗口）: "
              << summary(automatic) << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "qiv_control_measure: " << e.what() << std::endl;
    return 1;
  }
}
