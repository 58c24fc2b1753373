#pragma once
// Ground of the account tests: the vendor simulator over real TLS, a packaged layout
// of its own, widgets on the offscreen platform, and a main window whose account
// parts are the real ones (the browser part idle, the AUTO panel a start button).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qiv_api_auth/session.hpp"
#include "qiv_pc_control/account/install.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/theme.hpp"
#include "support/packaged_layout.hpp"
#include "support/qt_app.hpp"
#include "support/sim_process.hpp"
#include "support/x11_windows.hpp"

namespace qiv_pc_control::test {

inline constexpr const char* kUser = "qiv-tester";
inline constexpr const char* kPassword = "Pa55-qiv-SECRET-测试";  // the simulator's default account

inline bool wait_until(const std::function<bool()>& done, int ms = 10000) {
  return qiv::test::process_events_until(done, ms);
}

inline void pump_for(int ms) { wait_until([] { return false; }, ms); }

// The delay of a pending timer of the window (-1: not pending).
inline long long armed_delay(App& app, TimerId id) {
  for (const auto& p : app.scheduler().pending())
    if (id && p.id == *id) return p.delay_ms;
  return -1;
}

class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qiv::test::ensure_qt_widgets_application();
    previous_area_ = active_work_area_slot().set([](QWidget*) { return WorkArea{0, 0, 1920, 1040}; });
    prompts_.ask_yes_no = [this](QWidget*, const std::string& t, const std::string& m) {
      boxes_.push_back("ask " + t + " " + m);
      return true;
    };
    prompts_.show_warning = [this](QWidget*, const std::string& t, const std::string& m) {
      boxes_.push_back("warning " + t + " " + m);
    };
    prompts_.show_error = [this](QWidget*, const std::string& t, const std::string& m) {
      boxes_.push_back("error " + t + " " + m);
    };
    prompts_.show_info = [this](QWidget*, const std::string& t, const std::string& m) {
      boxes_.push_back("info " + t + " " + m);
    };
  }
  void TearDown() override {
    app_.reset();
    delete root_.data();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    active_work_area_slot().set(previous_area_);
  }

  std::string url() const { return "https://localhost:" + std::to_string(sim_.https_port()); }
  std::shared_ptr<qiv_api_auth::AuthManager> new_manager(double timeout = 5.0) const {
    return std::make_shared<qiv_api_auth::AuthManager>(std::make_shared<qiv_api_auth::QivApiClient>(url(), timeout));
  }
  // The simulator's requests of one method whose path contains `part`.
  std::vector<qiv::Json> requests(const std::string& method, const std::string& part) const {
    std::vector<qiv::Json> found;
    for (const qiv::Json& r : sim_.requests())
      if (r["method"] == method && r["path"].get<std::string>().find(part) != std::string::npos) found.push_back(r);
    return found;
  }

  // The account parts over an idle table; the AUTO panel holds only the start button.
  AppParts account_parts() {
    AppParts parts = idle_app_parts();
    parts.build_auto = [](App& app, QWidget* panel) {
      auto* layout = new QVBoxLayout(panel);
      app.start_btn = new QPushButton("▶ 启动 VO DOVI", panel);
      app.start_btn->setEnabled(false);
      layout->addWidget(app.start_btn);
    };
    install_account_parts(parts);
    parts.cleanup_owned_chrome = [this](App&, const std::string& reason) { calls_.push_back("cleanup " + reason); };
    parts.window_dpi = [](App&) { return 96; };
    return parts;
  }
  // A main window for a logged-in manager (kUser logged in when it has no session).
  App& make_app(std::shared_ptr<qiv_api_auth::AuthManager> manager = nullptr) {
    if (!manager) {
      manager = new_manager();
      manager->login(kUser, kPassword);
    }
    manager_ = manager;
    root_ = new QWidget;
    app_ = std::make_unique<App>(root_, manager, parts_, prompts_);
    return *app_;
  }

  qiv::test::PackagedLayout layout_{qiv::test::cert_path("ca.crt")};
  qiv::test::SimProcess sim_{"vendor_sim.py"};
  AppParts parts_ = account_parts();
  Prompts prompts_;
  std::vector<std::string> boxes_;
  std::vector<std::string> calls_;
  std::shared_ptr<qiv_api_auth::AuthManager> manager_;
  QPointer<QWidget> root_;
  std::unique_ptr<App> app_;
  std::function<WorkArea(QWidget*)> previous_area_;
};

}  // namespace qiv_pc_control::test
