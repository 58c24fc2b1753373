// The control program QIV on the simulators, for a person to use: the ground of
// support/control_ground (vendor and site simulators, the demo accounts, the main job's
// rule saved, one live game that reaches minute 65), then QIV on the desktop, or, when
// no X display is set, on a private X server whose screens are saved as pictures (one
// whenever the set of QIV's top-level windows or their titles changes) in a folder it
// names. The game starts at minute 63 and moves on one minute every 20 s (to 89); each
// bet in the site's ledger is printed. Ctrl+C (or SIGTERM) closes QIV, and QIV ending
// (its window closed) ends the rest: simulators, browser and X server.
//   qiv_control_demo [--screens DIR]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_program.hpp"
#include "support/chromium_harness.hpp"
#include "support/control_ground.hpp"
#include "support/main_road_ground.hpp"
#include "support/x11_windows.hpp"
#include "util/settings.hpp"

namespace {

namespace fs = std::filesystem;
namespace t = qiv::test;
using namespace std::chrono_literals;

std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }

constexpr int kFirstMinute = 63, kLastMinute = 89;
constexpr auto kMinuteEvery = 20s;

std::string stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char out[32];
  std::strftime(out, sizeof out, "%Y%m%d-%H%M%S", &local);
  return out;
}

// The titles of the top-level windows, as one name ("QIV 登录", "A + B"); "桌面" for none.
std::string screen_name(const std::vector<t::X11WindowInfo>& windows) {
  std::string name;
  for (const auto& w : windows) name += (name.empty() ? "" : " + ") + w.title;
  return name.empty() ? "桌面" : name;
}

std::string file_safe(std::string name) {
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), ' ', '_');
  return name.substr(0, 120);
}

// Saves a picture of each new screen into `folder`.
class ScreenRecorder {
 public:
  ScreenRecorder(const std::string& display, fs::path folder) : x_(display), folder_(std::move(folder)) {
    fs::create_directories(folder_);
  }
  void poll() {
    const std::string name = screen_name(x_.top_level_windows());
    if (name == last_) return;
    last_ = name;
    char number[8];
    std::snprintf(number, sizeof number, "%02d", ++count_);
    const fs::path png = folder_ / (std::string(number) + "-" + file_safe(name) + ".png");
    if (x_.save_screenshot(png.string()))
      std::cout << "== 截图: " << png.string() << " （" << name << "）" << std::endl;
  }

 private:
  t::X11Session x_;
  fs::path folder_;
  std::string last_;
  int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  ::setenv("QIV_TEST_CERTS", QIV_TEST_CERTS_DIR, 0);
  std::optional<fs::path> screens;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--screens" && i + 1 < argc) {
      screens = fs::absolute(argv[++i]);
    } else {
      std::cerr << "usage: qiv_control_demo [--screens DIR]" << std::endl;
      return 2;
    }
  }
  try {
    std::cout << "== 准备模拟环境（云端与站点模拟器、演示账号、规则「" << t::kMainRoadRule << "」）" << std::endl;
    t::ControlGround ground(kFirstMinute);
    const std::string desktop = qiv::settings::env_stripped("DISPLAY");
    std::unique_ptr<t::XvfbDisplay> xvfb;
    if (desktop.empty()) xvfb = std::make_unique<t::XvfbDisplay>(1920, 1040);
    const std::string display = xvfb ? xvfb->display() : desktop;

    std::cout << "== 云端模拟器: " << ground.vendor_url() << "\n"
              << "   QIV 登录账号: " << t::kMainRoadVendorUser << "   密码: " << t::kMainRoadVendorPassword << "\n"
              << "== 站点模拟器: https://" << qiv::settings::site_host() << " → 127.0.0.1:"
              << ground.site().https_port() << "\n"
              << "   站点账号（已保存在「PC登录账号」）: " << t::kMainRoadSiteUser
              << "   密码: " << t::kMainRoadSitePassword << "\n"
              << "== 已保存规则「" << t::kMainRoadRule << "」（全部比赛）；比赛 " << t::kMainRoadGid
              << " 北港联 vs 东城竞技 现在第" << kFirstMinute << "分钟，每" << kMinuteEvery.count()
              << "秒前进一分钟\n"
              << "== 数据目录（临时）: " << ground.user_data_dir().string() << "\n"
              << "== 登录后点「▶ 启动 VO DOVI」：第65分钟起规则命中，下注 50 一次，模拟站账本行随后显示。"
              << "\n   Ctrl+C 或关闭窗口结束全部。" << std::endl;

    std::unique_ptr<ScreenRecorder> recorder;
    if (xvfb) {
      const fs::path folder = screens ? *screens : fs::path(QIV_BINARY_DIR) / "run-screens" / stamp();
      std::cout << "== 没有 X 显示：QIV 运行在私有 X 服务器 " << display << " 上，每个画面的截图保存在 "
                << folder.string() << std::endl;
      recorder = std::make_unique<ScreenRecorder>(display, folder);
    }

    t::ChildProgram qiv(fs::path(QIV_BINARY_DIR) / "out" / "QIV", ground.qiv_env(display));
    std::cout << "== QIV 已启动（pid " << qiv.pid() << "）" << std::endl;
    const auto started = std::chrono::steady_clock::now();
    int minute = kFirstMinute;
    std::size_t bets_shown = 0;
    std::optional<int> status;
    std::optional<std::chrono::steady_clock::time_point> stop_sent;
    while (!(status = qiv.wait(250ms))) {
      if (recorder) recorder->poll();
      const int due = std::min<int>(kLastMinute, kFirstMinute + static_cast<int>((std::chrono::steady_clock::now() -
                                                                                   started) / kMinuteEvery));
      if (due != minute) {
        ground.set_game_minute(minute = due);
        if (minute == 65) std::cout << "== 模拟站: 比赛 " << t::kMainRoadGid << " 到了第65分钟" << std::endl;
      }
      const qiv::Json ledger = ground.ledger();
      for (; ledger.is_array() && bets_shown < ledger.size(); ++bets_shown)
        std::cout << "== 模拟站账本: " << ledger[bets_shown].dump() << std::endl;
      if (g_stop && !stop_sent) {
        std::cout << "== 正在关闭 QIV" << std::endl;
        qiv.signal(SIGTERM);
        stop_sent = std::chrono::steady_clock::now();
      }
      if (stop_sent && std::chrono::steady_clock::now() - *stop_sent > 20s) {
        std::cout << "== QIV 20 秒内未结束，强制结束" << std::endl;
        break;  // the child's destructor kills its process group
      }
    }
    std::cout << "== QIV 结束" << (status ? "，状态 " + std::to_string(*status) : std::string()) << "\n== 模拟站账本共 "
              << ground.ledger().size() << " 笔；正在关闭模拟器、浏览器"
              << (xvfb ? "与 X 服务器" : "") << std::endl;
    t::end_browsers_on_profile(ground.browser_profile());
    // Ended on request, or by QIV's own close: success; QIV failing by itself: failure.
    return stop_sent || status == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "qiv_control_demo: " << e.what() << std::endl;
    return 1;
  }
}
