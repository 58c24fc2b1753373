#pragma once
// Ground of the rules panel's end-to-end tests: one private X server per test process
// (the GUI application runs on it through the xcb platform), the vendor simulator, and
// a main window logged in to it with the real rules panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>

#include "e2e/vendor/vendor_fixture.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/rules_file.hpp"
#include "qiv_pc_control/rules_panel/cloud_sync.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "support/chromium_harness.hpp"
#include "support/qt_app.hpp"
#include "support/temp_dir.hpp"

namespace qiv_pc_control::test {

inline const std::string& x_display() {
  static qiv::test::XvfbDisplay* display = new qiv::test::XvfbDisplay(1920, 1040);  // lives as long as the process
  return display->display();
}

// The GUI application on the private X server; made once per process.
inline void ensure_x_application() {
  if (!QCoreApplication::instance()) {
    ::setenv("DISPLAY", x_display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  qiv::test::ensure_qt_widgets_application();
}

inline bool wait_until(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

inline void settle(int ms) {
  wait_until([] { return false; }, ms);
}

class PanelWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_x_application();
    manager_ = std::make_shared<qiv_api_auth::AuthManager>(
        std::make_shared<qiv_api_auth::QivApiClient>(qiv_api_auth::test::sim_url(sim_), 5.0));
    manager_->login(qiv_api_auth::test::kUser, qiv_api_auth::test::kPassword);
    prompts_.ask_yes_no = [](QWidget*, const std::string&, const std::string&) { return true; };
    prompts_.show_error = prompts_.show_warning = [](QWidget*, const std::string&, const std::string&) {};
  }
  void TearDown() override {
    app_.reset();
    delete root_.data();
  }
  App& make_app() {
    root_ = new QWidget;
    // The real parts, but no browser: the panel needs none, and a launch would take the
    // dedicated DevTools port that other tests hold under their lock.
    AppParts parts = default_app_parts();
    parts.open_mobile_browser = [](App&) { return false; };
    app_ = std::make_unique<App>(root_, manager_, std::move(parts), prompts_);
    return *app_;
  }
  RulesPanelState& ui() { return *app_->rules_ui; }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (int i = 0; i < ui().listbox->count(); ++i) out.push_back(ui().listbox->item(i)->text().toStdString());
    return out;
  }
  std::vector<qiv::Json> rule_requests() const {
    std::vector<qiv::Json> out;
    for (const qiv::Json& r : sim_.requests())
      if (r["path"].get<std::string>().rfind("/api/rules", 0) == 0) out.push_back(r);
    return out;
  }

  qiv::test::PackagedLayout layout_{qiv::test::cert_path("ca.crt")};
  qiv::test::SimProcess sim_{"vendor_sim.py"};
  std::shared_ptr<qiv_api_auth::AuthManager> manager_;
  Prompts prompts_;
  QPointer<QWidget> root_;
  std::unique_ptr<App> app_;
};

}  // namespace qiv_pc_control::test
