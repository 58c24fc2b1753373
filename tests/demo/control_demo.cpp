// The control program QIV on the simulators, for a person to use: the ground of
// support/control_ground (vendor and site simulators, the demo accounts, the main job's
// rule saved, one live game that reaches minute 65), then QIV on the desktop, where the
// person logs in and starts AUTO, or, when no X display is set, on a private X server
// where this program plays the person: it types the demo password, logs in, presses
// the start button, waits for the bet and then ends everything. Pictures of the
// screens there (one whenever the set of QIV's top-level windows or their titles
// changes, and one for each step) are saved in a folder it names (also on the desktop
// with --screens). The game starts at minute 63 and moves on one minute every 20 s (to
// 89); each bet in the site's ledger is printed. Ctrl+C (or SIGTERM) closes QIV, and
// QIV ending (its window closed) ends the rest: simulators, browser and X server. The
// data folder (QIV's logs in it) is kept unless --clean is given.
//   qiv_control_demo [--screens DIR] [--stay] [--clean]
//     --stay: after the bet without a display, stay until Ctrl+C instead of ending.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_program.hpp"
#include "support/chromium_harness.hpp"
#include "support/control_ground.hpp"
#include "support/main_road_ground.hpp"
#include "support/screen_user.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_windows.hpp"
#include "util/console_text.hpp"
#include "util/settings.hpp"
#include "util/text.hpp"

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

// Saves a numbered picture of each new screen, and of each step the demo names, into
// `folder`, and says so on the terminal.
class ScreenRecorder {
 public:
  ScreenRecorder(const std::string& display, fs::path folder) : x_(display), folder_(std::move(folder)) {
    fs::create_directories(folder_);
  }
  void poll() {
    if (screen_name(x_.top_level_windows()) == last_) return;
    // A window just mapped is drawn a moment later.
    std::this_thread::sleep_for(500ms);
    const std::string name = screen_name(x_.top_level_windows());
    if (name == last_) return;
    last_ = name;
    save(name);
  }
  // The whole screen as the next picture, named `name`.
  void save(const std::string& name) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", ++count_);
    const fs::path png = folder_ / (std::string(number) + "-" + file_safe(name) + ".png");
    if (x_.save_screenshot(png.string()))
      std::cout << "== 截图: " << png.string() << " （" << name << "）" << std::endl;
  }
  const fs::path& folder() const { return folder_; }

 private:
  t::X11Session x_;
  fs::path folder_;
  std::string last_;
  int count_ = 0;
};

// Plays the user of the demo on the private X server, one step at a time: the demo
// password typed into "QIV 登录", the main window with the site page embedded, the
// start button pressed, AUTO running, and the bet in the site's ledger. It reads the
// widgets where QIV reports them (QIV_PC_WIDGET_REPORT) and presses keys and buttons
// through the X test extension; each step is announced and pictured.
class DemoDriver {
 public:
  DemoDriver(const std::string& display, const fs::path& report, ScreenRecorder& recorder, t::ControlGround& ground)
      : user_(display, report, looks_.path()), recorder_(recorder), ground_(ground) {
    announce();
  }

  bool done() const { return step_ == Step::kDone; }
  // The step that waited longer than it may, when one did.
  const std::optional<std::string>& failure() const { return failure_; }

  // Takes the next step when the screen is ready for it.
  void poll() {
    if (done() || failure_) return;
    if (std::chrono::steady_clock::now() - step_started_ > limit()) {
      failure_ = std::string(title()) + "：等待超时";
      return;
    }
    switch (step_) {
      case Step::kLogin: return log_in();
      case Step::kMainWindow: return see_main_window();
      case Step::kStart: return press_start();
      case Step::kRunning: return see_auto_running();
      case Step::kBet: return see_the_bet();
      case Step::kDone: return;
    }
  }

 private:
  enum class Step { kLogin, kMainWindow, kStart, kRunning, kBet, kDone };

  const char* title() const {
    switch (step_) {
      case Step::kLogin: return "第1步 在「QIV 登录」输入演示账号的密码并点「登录」";
      case Step::kMainWindow: return "第2步 等主窗口打开、站点页面嵌入窗口";
      case Step::kStart: return "第3步 点「▶ 启动 VO DOVI」（启动 AUTO）";
      case Step::kRunning: return "第4步 等 AUTO 运行（Runner 读到比赛）";
      case Step::kBet: return "第5步 等比赛到第65分钟、规则命中并下注一次";
      case Step::kDone: return "完成";
    }
    return "";
  }
  std::chrono::seconds limit() const { return step_ == Step::kBet ? 150s : 90s; }
  void announce() { std::cout << "== 自动演示 " << title() << std::endl; }
  void next(Step step) {
    step_ = step;
    step_started_ = std::chrono::steady_clock::now();
    if (step_ != Step::kDone) announce();
  }

  std::optional<t::ShownWidget> in_main_window(const std::string& cls, const std::function<bool(const std::string&)>& text_ok) const {
    const auto start = user_.find([](const t::ShownWidget& w) { return w.cls() == "QPushButton" && w.name() == "" && w.text() == kStartText; });
    const std::string window = start ? start->window() : "";
    if (window.empty()) return std::nullopt;
    return user_.find([&](const t::ShownWidget& w) { return w.window() == window && w.cls() == cls && text_ok(w.text()); });
  }

  void log_in() {
    std::vector<t::ShownWidget> boxes;
    for (const t::ShownWidget& w : user_.widgets())
      if (w.window() == kLoginTitle && w.cls() == "QLineEdit" && w.click_point()) boxes.push_back(w);
    const auto button = user_.find(t::in_window(kLoginTitle, "QPushButton", "登录"));
    if (boxes.size() != 2 || !button || !button->enabled()) return;
    std::sort(boxes.begin(), boxes.end(), [](const t::ShownWidget& a, const t::ShownWidget& b) { return a.y() < b.y(); });
    // The remembered account name is filled in; the password box is the lower one.
    const t::ShownWidget password = boxes[1];
    std::this_thread::sleep_for(500ms);  // the dialog is drawn
    recorder_.poll();                      // and pictured as it first shows
    if (!user_.type_into([&](const t::ShownWidget& w) { return w.cls() == "QLineEdit" && w.x() == password.x() && w.y() == password.y(); },
                         t::kMainRoadVendorPassword))
      return;
    std::cout << "   已输入密码（" << std::string(qiv::text::length(t::kMainRoadVendorPassword), '*') << "）" << std::endl;
    std::this_thread::sleep_for(300ms);
    recorder_.save("QIV 登录（已输入密码）");
    user_.click(t::in_window(kLoginTitle, "QPushButton", "登录"), 5s);
    std::cout << "   已点「登录」" << std::endl;
    next(Step::kMainWindow);
  }

  void see_main_window() {
    const auto embedded = in_main_window("QLabel", [](const std::string& t) { return t == "Chrome手机模式：已嵌入程序"; });
    const auto host = user_.find([](const t::ShownWidget& w) { return w.name() == "qivBrowserHost"; });
    if (!embedded || !host) return;
    // The browser paints its page a moment after it is embedded.
    const fs::path look = user_.screenshot("look");
    if (t::look_at(look, host->x(), host->y(), host->w(), host->h(), kPageColour).share < 0.05) return;
    std::cout << "   主窗口已打开，站点页面已嵌入" << std::endl;
    recorder_.save("主窗口（内嵌站点页面）");
    next(Step::kStart);
  }

  void press_start() {
    if (!user_.click([](const t::ShownWidget& w) { return w.cls() == "QPushButton" && w.text() == kStartText; }, 1s)) return;
    std::cout << "   已点「" << kStartText << "」" << std::endl;
    next(Step::kRunning);
  }

  void see_auto_running() {
    const auto status = in_main_window("QLabel", [](const std::string& t) { return t.rfind("VO DOVI：运行中", 0) == 0; });
    const auto pane = in_main_window("QPlainTextEdit", [](const std::string& t) { return t.find("[运行]") != std::string::npos; });
    if (!status || !pane) return;
    std::cout << "   " << qiv::console_safe(status->text()) << "" << std::endl;
    recorder_.save("AUTO 运行中");
    next(Step::kBet);
  }

  void see_the_bet() {
    const qiv::Json ledger = ground_.ledger();
    if (!ledger.is_array() || ledger.empty()) return;
    if (!bet_seen_) bet_seen_ = std::chrono::steady_clock::now();
    // The window shows the runner's lines about it a moment later.
    if (std::chrono::steady_clock::now() - *bet_seen_ < 3s) return;
    recorder_.save("下注之后");
    next(Step::kDone);
  }

  static constexpr const char* kLoginTitle = "QIV 登录";
  static constexpr const char* kStartText = "▶ 启动 VO DOVI";
  static constexpr unsigned kPageColour = 0xf2f2f2;  // the site page's background

  t::TempDir looks_;
  t::ScreenUser user_;
  ScreenRecorder& recorder_;
  t::ControlGround& ground_;
  Step step_ = Step::kLogin;
  std::chrono::steady_clock::time_point step_started_ = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> bet_seen_;
  std::optional<std::string> failure_;
};

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  ::setenv("QIV_TEST_CERTS", QIV_TEST_CERTS_DIR, 0);
  std::optional<fs::path> screens;
  bool stay = false, clean = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--screens" && i + 1 < argc) {
      screens = fs::absolute(argv[++i]);
    } else if (arg == "--stay") {
      stay = true;
    } else if (arg == "--clean") {
      clean = true;
    } else {
      std::cerr << "usage: qiv_control_demo [--screens DIR] [--stay] [--clean]" << std::endl;
      return 2;
    }
  }
  try {
    std::cout << "== 准备模拟环境（云端与站点模拟器、演示账号、规则「" << t::kMainRoadRule << "」）" << std::endl;
    t::ControlGround ground(kFirstMinute);
    if (!clean) ground.keep_folders();
    const fs::path data = ground.user_data_dir();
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
              << "== 数据目录: " << data.string()
              << (clean ? "（结束时删除）" : "（结束后保留，日志在其中的 logs 目录）") << std::endl;

    std::unique_ptr<ScreenRecorder> recorder;
    if (xvfb || screens) {
      const fs::path folder = screens ? *screens : fs::path(QIV_BINARY_DIR) / "run-screens" / stamp();
      if (xvfb)
        std::cout << "== 没有 X 显示：QIV 运行在私有 X 服务器 " << display << " 上，每个画面的截图保存在 "
                  << folder.string() << std::endl;
      recorder = std::make_unique<ScreenRecorder>(display, folder);
    }
    if (xvfb) {
      std::cout << "== 本程序代替用户操作：输入密码、登录、点「▶ 启动 VO DOVI」，等到下注后"
                << (stay ? "留在运行中，Ctrl+C 结束全部。" : "结束全部（--stay 则留到 Ctrl+C）。") << std::endl;
    } else {
      std::cout << "== 请在「QIV 登录」窗口的密码框输入上面打印的密码 " << t::kMainRoadVendorPassword
                << " 并点「登录」，再点「▶ 启动 VO DOVI」：第65分钟起规则命中，下注 50 一次，模拟站账本行随后显示。"
                << "Ctrl+C 或关闭窗口结束全部。" << std::endl;
    }

    // Without a display the demo plays the user, reading the widgets QIV reports.
    t::TempDir report_dir;
    auto env = ground.qiv_env(display);
    if (xvfb) env["QIV_PC_WIDGET_REPORT"] = (report_dir.path() / "widgets.json").string();
    t::ChildProgram qiv(fs::path(QIV_BINARY_DIR) / "out" / "QIV", env);
    std::cout << "== QIV 已启动（pid " << qiv.pid() << "）" << std::endl;
    std::unique_ptr<DemoDriver> driver;
    if (xvfb) driver = std::make_unique<DemoDriver>(display, report_dir.path() / "widgets.json", *recorder, ground);
    const auto started = std::chrono::steady_clock::now();
    int minute = kFirstMinute;
    std::size_t bets_shown = 0;
    bool finished = false, failed = false;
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
        std::cout << "== 模拟站账本: " << qiv::console_safe(ledger[bets_shown].dump()) << std::endl;
      if (driver && !stop_sent && !finished) {
        driver->poll();
        if (driver->failure()) {
          std::cout << "== 自动演示未完成：" << *driver->failure() << std::endl;
          failed = true;
        }
        if (driver->done() || failed) {
          finished = true;
          if (!failed)
            std::cout << "== 自动演示完成：模拟站账本共 " << ledger.size() << " 笔（见上面的账本行）" << std::endl;
          std::cout << "== 截图目录: " << recorder->folder().string() << "\n"
                    << "== 日志目录: " << (data / "logs").string()
                    << (clean ? "（--clean：结束时随数据目录删除）" : "") << std::endl;
          if (stay) std::cout << "== 按 Ctrl+C 结束全部。" << std::endl;
          if (!stay || failed) g_stop = true;
        }
      }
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
    std::cout << (clean ? "== 数据目录已删除: " : "== 数据目录已保留: ") << data.string() << std::endl;
    if (failed) return 1;
    // Ended on request, or by QIV's own close: success; QIV failing by itself: failure.
    return stop_sent || status == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "qiv_control_demo: " << e.what() << std::endl;
    return 1;
  }
}
