#pragma once
// The built QIV_PC_RUNNER run as a whole program against the site and vendor
// simulators: a packaged layout with the verified markets, a saved vendor session and
// saved site credentials; the control program stand-in (AppWindowStandin) gives it its
// browser. Helpers to wait on its output and to keep its browser recovery flag set.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "qiv_api_auth/session.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_credentials/credentials.hpp"
#include "qiv_pc_mobile_runner/recovery/browser_recovery_flag.hpp"
#include "support/child_program.hpp"
#include "support/packaged_layout.hpp"
#include "support/qt_app.hpp"
#include "support/sim_process.hpp"

namespace qiv::test {

inline const std::filesystem::path kRunnerProgram =
    std::filesystem::path(QIV_BINARY_DIR) / "out" / "runner" / "QIV_PC_RUNNER";

// Polls `check` every 200 ms until it holds or `timeout` passes; its last answer.
inline bool eventually_true(const std::function<bool()>& check, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return check();
}

// Keeps the runner's browser recovery request flag set while it lives, as a control
// program that always wants the browser back would.
class RecoveryFlagKeeper {
 public:
  RecoveryFlagKeeper()
      : thread_([this] {
          namespace r = qiv_pc_mobile_runner;
          while (!stop_) {
            if (!std::filesystem::exists(r::browser_recovery_request_path()))
              std::ofstream(r::browser_recovery_request_path());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~RecoveryFlagKeeper() {
    stop_ = true;
    thread_.join();
  }
  RecoveryFlagKeeper(const RecoveryFlagKeeper&) = delete;
  RecoveryFlagKeeper& operator=(const RecoveryFlagKeeper&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class RunnerOnSiteTest : public ::testing::Test {
 protected:
  static constexpr const char* kSiteUser = "user01";
  static constexpr const char* kSitePassword = "pw-Secret-77";

  void SetUp() override {
    ensure_qt_application();
    qiv_app_paths::reload_for_tests();
    std::filesystem::copy_file(
        std::filesystem::path(QIV_SIM_DIR).parent_path().parent_path() / "qiv_market_verified_v3_5.json",
        qiv_app_paths::MARKET_VERIFIED_PATH());
    qiv_api_auth::AuthManager manager(std::make_shared<qiv_api_auth::QivApiClient>(vendor_url()));
    manager.login("qiv-tester", "Pa55-qiv-SECRET-测试");
    qiv_credentials::save_credentials(kSiteUser, kSitePassword);
  }
  std::string vendor_url() const { return "https://localhost:" + std::to_string(vendor_.https_port()); }

  // The runner for the saved account, in its ordinary (not self-test) mode.
  std::unique_ptr<ChildProgram> start_runner() const {
    return std::make_unique<ChildProgram>(
        kRunnerProgram, std::map<std::string, std::optional<std::string>>{{"QIV_VENDOR_BASE_URL", vendor_url()},
                                                                          {"QIV_PC_COMPILED_SMOKE_TEST", std::nullopt},
                                                                          {"QIV_PC_ACCOUNT_KEY", std::nullopt}});
  }
  // The site's login screen logs in by script with the saved credentials.
  static Json script_login() {
    return Json{{"script_login", true}, {"account", {{"username", kSiteUser}, {"password", kSitePassword}}}};
  }

  PackagedLayout layout_{cert_path("ca.crt")};
  SimProcess vendor_{"vendor_sim.py"};
};

}  // namespace qiv::test
