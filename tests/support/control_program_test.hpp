#pragma once
// Ground for tests of the packaged control program QIV as a user starts it: a packaged
// layout, the vendor and site simulators, a browser home that trusts the test CA, a
// private X server (1920 x 1040), and a saved login session with automatic login for
// the simulator's account "acct-42".
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "qiv_api_auth/session.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_credentials/credentials.hpp"
#include "support/chromium_harness.hpp"
#include "support/packaged_layout.hpp"
#include "support/qt_app.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_windows.hpp"
#include "util/settings.hpp"

namespace qiv::test {

// The packaged programs and the title of the main window.
inline const std::filesystem::path kQivProgram = std::filesystem::path(QIV_BINARY_DIR) / "out" / "QIV";
inline constexpr const char* kMainWindowTitle = "QIV PC 手机模式 v3.7 | 网站 + 规则 + AUTO";

class ControlProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_qt_application();
    make_test_ca_home(browser_home_.path());
    auto manager = qiv_api_auth::AuthManager(std::make_shared<qiv_api_auth::QivApiClient>(vendor_url()));
    session_ = manager.login("qiv-tester", "Pa55-qiv-SECRET-测试");
    qiv_credentials::save_login_preferences("qiv-tester", true, true);  // automatic login
    rules_path_ = qiv_app_paths::_account_paths(qiv_app_paths::account_storage_key("acct-42")).rules_path;
  }
  // A window that did not end leaves its browser behind (the port must be free for
  // the next test).
  void TearDown() override { kill_browsers_on_profile(layout_.user_data_dir() / "chrome_mobile_profile"); }
  std::string vendor_url() const { return "https://localhost:" + std::to_string(sim_.https_port()); }
  // The window opens the dedicated browser on the site simulator.
  std::map<std::string, std::optional<std::string>> window_env() const {
    return {{"DISPLAY", x_.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"QIV_VENDOR_BASE_URL", vendor_url()},
            {"QIV_SITE_ADDRESS", "127.0.0.1:" + std::to_string(site_.https_port())},
            {"QIV_BROWSER_HOME", browser_home_.path().string()},
            {"QIV_PC_COMPILED_CHROME_HANDOFF_SMOKE", std::nullopt}, {"QIV_PC_COMPILED_HTTPS_SMOKE", std::nullopt},
            {"QIV_PC_COMPILED_CONTROL_SMOKE", std::nullopt}};
  }
  std::string control_log() const { return read_all(layout_.user_data_dir() / "logs" / "PC_CONTROL.log"); }

  PackagedLayout layout_{cert_path("ca.crt")};
  SimProcess sim_{"vendor_sim.py"};
  SimProcess site_{"site_sim.py", {"--host", settings::site_host()}};
  TempDir browser_home_;
  XvfbDisplay x_{1920, 1040};
  std::shared_ptr<const qiv_api_auth::AuthSession> session_;
  std::filesystem::path rules_path_;
};

}  // namespace qiv::test
