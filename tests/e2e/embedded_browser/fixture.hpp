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
#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_pc_chrome_identity/process_identity.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/embedded_browser/owned_browser.hpp"
#include "qiv_pc_control/theme.hpp"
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

template <class F>
bool within(std::chrono::milliseconds limit, F probe) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (probe()) return true;
    process_events_for(50);
  }
  return probe();
}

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
  bool embedded_within(App& app, std::chrono::milliseconds limit) {
    return within(limit, [&] { return app.browser_status == "Chrome手机模式：已嵌入程序"; });
  }

  qiv::test::ScopedEnv env_;
  qiv::test::TempDir browser_home_;
  std::unique_ptr<qiv::test::SimProcess> site_;
};

}  // namespace qiv_pc_control::test
