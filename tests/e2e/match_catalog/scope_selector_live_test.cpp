// The match-scope selector of a real main window reading the catalog from real
// Chromium on the site simulator: the first switch into "按联赛" starts one refresh,
// "按比赛" waits for a league, one league and one match validate, and the refresh's
// catalog events reach the control log.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <filesystem>

#include "catalog_ground.hpp"
#include "qiv_pc_control/rules_panel/install.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "qiv_pc_control/rules_panel/scope_selector.hpp"
#include "unit/pc_control_app/app_fixture.hpp"

namespace qiv::test {
namespace {

namespace mc = qiv_match_catalog;
using namespace qiv_pc_control;

// Runs the Qt event loop in slices of up to 20 ms while done() is false, and returns false once
// more than ms milliseconds have passed. done() is checked before each slice, so a condition that
// is already true returns at once.
bool wait_for(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class ScopeSelectorLive : public CatalogGround {
 protected:
  void SetUp() override {
    ensure_qt_widgets_application();  // before the ground, which may start a core application
    CatalogGround::SetUp();
    mc::_reset_catalog_cache_for_tests();
    parts_ = idle_app_parts();
    install_rules_panel_parts(parts_);
    // Wraps the real refresh so each call's force flag is recorded before delegating, which lets
    // the test count refreshes.
    parts_.refresh_match_scope_catalog = [this](App& app, bool force) {
      refreshes_.push_back(force);
      _refresh_match_scope_catalog(app, force);
    };
    // Warnings are collected rather than shown, so no dialog blocks the test and failures can
    // print them.
    prompts_.show_warning = [this](QWidget*, const std::string& title, const std::string& message) {
      warnings_.push_back(title + " " + message);
    };
    // Fixes the work area at 1920 by 1040. The previous function is kept and put back in TearDown.
    previous_area_ = active_work_area_slot().set([](QWidget*) { return WorkArea{0, 0, 1920, 1040}; });
    root_ = new QWidget;
    app_ = std::make_unique<App>(root_, qiv_pc_control::test::manager_with_session("acct-42"), parts_, prompts_);
    // Points the app at the shared browser, so the gate hook's PID check passes.
    app_->chrome_pid = browser_pid();
  }
  void TearDown() override {
    // The App goes before its root widget. root_ is a QPointer, so deleting its data is a no-op if
    // Qt has already destroyed the widget. The ground tears down last.
    app_.reset();
    delete root_.data();
    active_work_area_slot().set(previous_area_);
    mc::_reset_catalog_cache_for_tests();
    CatalogGround::TearDown();
  }
  RulesPanelState& ui() { return *app_->rules_ui; }
  std::string status() { return label_text(ui().match_scope_status_label); }
  void choose_mode(const std::string& mode) {
    // Sets the mode variable and then calls the change handler directly, as a user switch would,
    // passing true.
    ui().match_scope_mode_var = mode;
    app_->parts.match_scope_mode_changed(*app_, true);
  }

  PackagedLayout layout_{cert_path("ca.crt")};
  AppParts parts_;
  Prompts prompts_;
  QPointer<QWidget> root_;
  std::unique_ptr<App> app_;
  std::function<WorkArea(QWidget*)> previous_area_;
  std::vector<bool> refreshes_;
  std::vector<std::string> warnings_;
};

TEST_F(ScopeSelectorLive, LeagueAndMatchPickedFromTheRealCatalog) {
  Json rows = Json::array({site_row("101", "9001", "Alpha", "Beta", true), site_row("201", "9002", "Gamma", "Delta", false)});
  Json spanish = site_row("103", "9003", "Eps", "Zeta", true);
  spanish["LID"] = "100022";
  spanish["LEAGUE"] = "西甲";
  rows.push_back(spanish);
  serve(rows);

  choose_mode("league");
  // The first switch into league starts exactly one refresh, with force false.
  EXPECT_EQ(refreshes_, std::vector<bool>{false});
  EXPECT_EQ(status(), "正在读取当前 QIV 比赛数据……");
  choose_mode("match");  // no second refresh while one is in flight
  EXPECT_EQ(refreshes_, std::vector<bool>{false});
  choose_mode("league");
  // Allows up to 60 s for the refresh against real Chromium.
  ASSERT_TRUE(wait_for([&] { return !ui().match_scope_loading; }, 60000)) << status();
  // warnings_.front() is evaluated only when the expectation fails, which means the list is then
  // non-empty.
  EXPECT_TRUE(warnings_.empty()) << warnings_.front();
  // The rows span two league ids, 100021 (rows 101 and 201) and 100022 (row 103), which gives 2
  // results.
  EXPECT_EQ(status(), "找到 2 项；选择后会加入下方标签");
  ui().match_scope_result_combo->setCurrentIndex(0);
  app_->parts.match_scope_add_selected_result(*app_);

  choose_mode("match");
  EXPECT_EQ(status(), "请先选择联赛，再选择对应比赛");
  // In match mode, results appear only after a league is chosen. The league of rows 101 and 201
  // holds two matches, which gives 2 results again.
  const int league_row = ui().match_scope_match_league_combo->findText("英超");
  ASSERT_GE(league_row, 0);
  ui().match_scope_match_league_combo->setCurrentIndex(league_row);
  app_->parts.match_scope_match_league_selected(*app_);
  EXPECT_EQ(status(), "找到 2 项；选择后会加入下方标签");
  ui().match_scope_result_combo->setCurrentIndex(0);
  app_->parts.match_scope_add_selected_result(*app_);

  auto [scope, errors] = _validated_active_match_scope(*app_);
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(scope["mode"], "match");
  ASSERT_EQ(scope["items"].size(), 1u);
  // The match picked from the combo must pass validation with its id unchanged.
  EXPECT_EQ(scope["items"][0]["match_id"], ui().match_scope_selections["match"][0]["match_id"]);
  EXPECT_FALSE(scope["items"][0]["match_id"].get<std::string>().empty());
  // Still one refresh: the later mode switches reuse the loaded catalog.
  EXPECT_EQ(refreshes_.size(), 1u);

  const std::string log = read_all(CONTROL_LOG_PATH());
  // The refresh's catalog events are written to the control log under a section header followed by
  // CRLF.
  EXPECT_NE(log.find("[比赛目录]\r\nevent="), std::string::npos) << log;

  // Posted deferred deletions are processed before grabbing.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const std::filesystem::path dir = std::filesystem::path(QIV_BINARY_DIR) / "test-artifacts";
  std::filesystem::create_directories(dir);
  const std::filesystem::path png = dir / "match_scope_box.png";
  ui().scope_box->adjustSize();
  ASSERT_TRUE(ui().scope_box->grab().save(QString::fromStdString(png.string()), "PNG"));
  // A saved PNG larger than 1000 bytes is taken as a real render rather than an empty image.
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

}  // namespace
}  // namespace qiv::test
