#pragma once
// A main window on a private X server (1280 x 800, the window on the whole screen)
// with the embedded-browser parts of a real App, the site simulator reached through
// the site-address setting, and a browser HOME that trusts the test CA.
#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/process_identity.hpp"
#include "platform/websocket.hpp"
#include "platform/window_tree.hpp"
#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_pc_chrome_identity/process_identity.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/embedded_browser/open_browser.hpp"
#include "qiv_pc_control/embedded_browser/owned_browser.hpp"
#include "qiv_pc_control/theme.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "support/chromium_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/x11_windows.hpp"
#include "unit/pc_control_app/app_fixture.hpp"
#include "util/settings.hpp"

namespace qiv_pc_control::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline qiv::test::XvfbDisplay& shared_display() {
  static qiv::test::XvfbDisplay display(1280, 800);
  return display;
}

inline fs::path artifact(const std::string& name) {
  const fs::path dir = fs::path(QIV_BINARY_DIR) / "test-artifacts";
  fs::create_directories(dir);
  return dir / name;
}

inline std::vector<std::string> proc_cmdline(long long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> out;
  std::string item;
  while (std::getline(in, item, '\0')) out.push_back(item);
  return out;
}

// The browser processes (not their helpers) running on the dedicated profile.
inline std::set<long long> dedicated_browsers() {
  return qiv::test::browsers_on_profile(qiv_pc_chrome_identity::PROFILE_DIR());
}

// Covers the page of `websocket_url` with one colour over the DevTools protocol (again
// when the document was replaced meanwhile); false when the page cannot be reached.
inline bool paint_page(const std::string& websocket_url, int r, int g, int b) {
  try {
    auto ws = qiv::platform::websocket_connect(websocket_url, 10.0, 10.0);
    const std::string colour = "rgb(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")";
    qiv_single_bet_test_v1_5::cdp_call(
        *ws, "Runtime.evaluate",
        qiv::Json{{"expression", "(() => { if (document.getElementById('qiv-test-paint')) return 0;"
                                 " const d = document.createElement('div'); d.id = 'qiv-test-paint'; d.style.cssText = "
                                 "'position:fixed;left:0;top:0;right:0;bottom:0;z-index:2147483647;background:" +
                                     colour + "'; document.documentElement.appendChild(d); return 1; })()"}},
        nullptr, 20);
    ws->close();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The screen's pixel at the centre of `host`, from a screenshot saved to `png`.
inline QRgb host_centre_pixel(long long host, const std::string& png) {
  qiv::test::X11Session x(shared_display().display());
  const auto info = x.window_info(static_cast<unsigned long>(host));
  if (!info || !x.save_screenshot(png)) return 0;
  return QImage(QString::fromStdString(png)).pixel(info->x + info->width / 2, info->y + info->height / 2);
}

template <class F>
bool within(std::chrono::milliseconds limit, F probe) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (probe()) return true;
    process_events_for(50);
  }
  return probe();
}

// The page of `websocket_url`, painted, shows in the host on the screen.
inline void expect_page_shown_in_host(long long host, const std::string& websocket_url, const std::string& png) {
  QRgb pixel = 0;
  within(std::chrono::seconds(15), [&] {
    paint_page(websocket_url, 18, 171, 52);
    pixel = host_centre_pixel(host, artifact(png).string());
    return pixel == qRgb(18, 171, 52);
  });
  EXPECT_EQ(pixel, qRgb(18, 171, 52)) << std::hex << pixel;
}

// The runner as the window sees it, played by a real child that just waits.
class StubRunner : public RunnerProcess {
 public:
  StubRunner() : child_(start_browser_process({"/bin/sleep", "300"}, fs::temp_directory_path())) {}
  ~StubRunner() override {
    child_->terminate();
    child_->wait_for_exit(5000);
  }
  long long pid() const override { return child_->pid(); }
  std::optional<int> poll() override { return child_->poll(); }

 private:
  std::shared_ptr<BrowserProcess> child_;
};

class EmbeddedBrowserE2E : public AppTest {
 protected:
  void SetUp() override {
    env_.set("DISPLAY", shared_display().display());
    env_.set("QT_QPA_PLATFORM", "xcb");
    AppTest::SetUp();
    parts_ = default_app_parts();
    active_work_area_slot().set([](QWidget*) { return WorkArea{0, 0, 1280, 800}; });
    site_ = std::make_unique<qiv::test::SimProcess>("site_sim.py",
                                                    std::vector<std::string>{"--host", qiv::settings::site_host()});
    qiv::test::make_test_ca_home(browser_home_.path());
    env_.set("QIV_SITE_ADDRESS", "127.0.0.1:" + std::to_string(site_->https_port()));
    env_.set("QIV_BROWSER_HOME", browser_home_.path().string());
    // A browser of the test before may still be on its way out of the port.
    within(10s, [] { return !qiv_pc_chrome_identity::listener_pid(qiv_pc_chrome_identity::PC_CDP_PORT); });
  }
  void TearDown() override {
    if (app_ && app_->chrome_proc) cleanup_owned_chrome(*app_, "TEST_END");
    qiv::test::kill_browsers_on_profile(qiv_pc_chrome_identity::PROFILE_DIR());
    AppTest::TearDown();
    site_.reset();
  }

  // A shown main window whose timers run (the browser opens after 700 ms).
  App& show_app() {
    App& app = make_app();
    root_->show();
    return app;
  }
  // A headed browser on the dedicated port and profile, reaching the site simulator,
  // as one that this system started earlier and left running.
  qiv::test::ChromiumOptions dedicated_browser_options(const std::string& start_url) {
    qiv::test::ChromiumOptions options;
    options.headless = false;
    options.display = shared_display().display();
    options.debug_port = 9333;
    options.profile_dir = qiv_pc_chrome_identity::PROFILE_DIR();
    options.host_rules = {"MAP " + qiv::settings::site_host() + " 127.0.0.1:" + std::to_string(site_->https_port())};
    options.start_url = start_url;
    options.extra_args = {std::string(qiv::platform::BROWSER_WINDOW_CLASS_SWITCH)};
    return options;
  }
  // Opens the browser as the window's controls do and waits for the answer (none when
  // it did not come within the time).
  std::optional<bool> open_and_wait(App& app, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::optional<bool> answer;
    open_mobile_browser_off_gui(app, [&answer](bool ok) { answer = ok; });
    within(limit, [&] { return answer.has_value(); });
    return answer;
  }
  bool embedded_within(App& app, std::chrono::milliseconds limit) {
    return within(limit, [&] { return app.browser_status == "Chrome手机模式：已嵌入程序"; });
  }

  qiv::test::ScopedEnv env_;
  qiv::test::TempDir browser_home_;
  std::unique_ptr<qiv::test::SimProcess> site_;
};

}  // namespace qiv_pc_control::test
