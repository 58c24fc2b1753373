// Building the main window: the session precondition, the account's files, the start
// record, the window's title, size and widgets, and an error while building.
#include <QGroupBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <filesystem>

#include "app_fixture.hpp"
#include "qiv_pc_control/rules_file.hpp"
#include "support/scoped_env.hpp"

namespace qiv_pc_control::test {
namespace {

namespace fs = std::filesystem;

// A folder that was never created counts as empty, so the check passes whether construction made
// no directory or made one and left it empty.
bool folder_is_empty(const fs::path& p) { return !fs::exists(p) || fs::is_empty(p); }

// A missing session and a null manager must both throw std::runtime_error before anything is
// created: no user data folder, no account key and no window title.
TEST_F(AppTest, WithoutSessionNothingIsTouched) {
  auto manager = std::make_shared<qiv_api_auth::AuthManager>();
  root_ = new QWidget;
  try {
    App app(root_, manager, parts_, prompts_);
    // Reached only if the constructor returns; the expected path is the catch below.
    ADD_FAILURE() << "built without a session";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "QIV API 授权必须在创建主程序前完成。");
  }
  EXPECT_THROW(App(root_, nullptr, parts_, prompts_), std::runtime_error);
  EXPECT_TRUE(folder_is_empty(layout_.user_data_dir()));
  EXPECT_EQ(qiv_app_paths::ACCOUNT_KEY(), "");
  EXPECT_EQ(root_->windowTitle(), "");
}

// On the first window for "acct-42", the account key comes from account_storage_key, the rules
// file holds version 3.3 with an empty list, and the display name comes from the session built by
// manager_with_session.
TEST_F(AppTest, FirstWindowOfAnAccountWritesTheEmptyRulesAndTheStartRecord) {
  App& app = make_app();
  EXPECT_EQ(qiv_app_paths::ACCOUNT_KEY(), qiv_app_paths::account_storage_key("acct-42"));
  EXPECT_EQ(load_doc(), qiv::Json::parse(R"({"version":"3.3","rules":[]})"));
  EXPECT_EQ(app.current_rules, qiv::Json::array());
  EXPECT_EQ(app.api_display_username, "qiv-tester");
  EXPECT_EQ(app.api_auth_state, "VALID");

  const std::string log = control_log();
  // Only the prefix up to "control_pid=" is matched, because the pid differs on every run; fields
  // are key=value lines joined by CRLF.
  EXPECT_NE(log.find("] [Control启动]\r\ncompiled=true\r\napp_dir=" + layout_.app_dir().string() +
                     "\r\nuser_data_dir=" + layout_.user_data_dir().string() + "\r\ncontrol_pid="),
            std::string::npos)
      << log;
  // manager_with_session sets the token "SECRET-TOKEN-abc123"; this checks that no part of it
  // reaches the log.
  EXPECT_EQ(log.find("SECRET-TOKEN"), std::string::npos);

  EXPECT_EQ(root_->windowTitle(), "QIV PC 手机模式 v3.7 | 网站 + 规则 + AUTO");
  // These sizes and positions are checked against the fixture's fixed 1920x1040 work area.
  EXPECT_EQ(root_->size(), QSize(1680, 940));
  EXPECT_EQ(root_->pos(), QPoint(120, 50));
  EXPECT_EQ(root_->minimumSize(), QSize(1120, 700));
}

// A rules file that already exists must survive a later construction byte for byte, spacing
// included, and its rules list is loaded into current_rules.
TEST_F(AppTest, ALaterWindowKeepsTheRulesFileAndListsIt) {
  make_app();
  const std::string saved = R"({"version": "3.3", "rules": [{"id": "r1"}]})";
  qiv::test::write_all(RULES_PATH(), saved);
  // Same order as TearDown: App first, then its root.
  app_.reset();
  delete root_.data();
  App& again = make_app();
  EXPECT_EQ(qiv::test::read_all(RULES_PATH()), saved);
  EXPECT_EQ(again.current_rules, qiv::Json::parse(R"([{"id": "r1"}])"));
}

// Account storage is activated and its folder created directly, so the corrupt file is in place
// before any App exists; the three inputs are cut-off JSON, JSON null and a rules field that holds
// a number.
TEST_F(AppTest, ACorruptRulesFileStopsTheConstruction) {
  qiv_app_paths::activate_account_storage("acct-42");
  fs::create_directories(RULES_PATH().parent_path());
  for (const char* corrupt : {"{", "null", R"({"rules": 5})"}) {
    qiv::test::write_all(RULES_PATH(), corrupt);
    root_ = new QWidget;
    EXPECT_THROW(App(root_, manager_with_session("acct-42"), parts_, prompts_), std::runtime_error) << corrupt;
    // The constructor threw, so no App exists; only the root needs deleting before the next round.
    delete root_.data();
  }
}

// An id made only of spaces counts as missing: construction throws QivApiError and writes nothing
// under the user data folder.
TEST_F(AppTest, NoStableAccountIdStopsTheConstruction) {
  root_ = new QWidget;
  try {
    App app(root_, manager_with_session("  "), parts_, prompts_);
    ADD_FAILURE() << "built without an account id";
  } catch (const qiv_api_auth::QivApiError& e) {
    EXPECT_EQ(e.message(), "QIV API 登录状态缺少稳定账号标识。");
  }
  EXPECT_TRUE(folder_is_empty(layout_.user_data_dir()));
}

TEST_F(AppTest, TheWindowHasItsPartsAndANativeBrowserHost) {
  parts_.window_dpi = [](App&) { return 120; };
  std::vector<QWidget*> handed;
  // Recording the panels proves that each builder is handed the matching panel, the rules panel
  // before the auto panel.
  parts_.build_rules = [&](App&, QWidget* panel) { handed.push_back(panel); };
  parts_.build_auto = [&](App&, QWidget* panel) { handed.push_back(panel); };
  App& app = make_app();
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0], app.rules_panel.data());
  EXPECT_EQ(handed[1], app.auto_panel.data());
  ASSERT_TRUE(app.browser_host);
  // Only the browser host gets a native window; the root stays non-native.
  EXPECT_TRUE(app.browser_host->testAttribute(Qt::WA_NativeWindow));
  EXPECT_FALSE(app.root->testAttribute(Qt::WA_NativeWindow));
  EXPECT_EQ(app.browser_side->title(), "QIV 网站｜真实 Chrome 手机模式");
  EXPECT_EQ(app.browser_status, "Chrome 手机模式：准备中…");
  EXPECT_TRUE(app.website_maintenance_notice->isHidden());
  EXPECT_EQ(app.support_button->text(), "客服");
  EXPECT_TRUE(app.support_badge->isHidden());

  // The DPI, splitter sizes and cover geometry settle only once the window is shown and its layout
  // events have run.
  root_->show();
  process_events_for(250);
  EXPECT_EQ(app.browser_layout_dpi, 120);
  // The first pane must be exactly 537 wide, 22 more than the minimum host width checked on the
  // next line.
  EXPECT_EQ(app.main_paned->sizes().at(0), 515 + 22);
  EXPECT_GE(app.browser_host->width(), 515);
  EXPECT_EQ(app.browser_loading_cover->geometry(), app.browser_host->rect());
}

TEST_F(AppTest, TheWheelScrollsTheRulesViewportByItsOwnRule) {
  // A 5000-pixel panel makes the viewport scrollable, so the wheel has room to move it.
  parts_.build_rules = [](App&, QWidget* panel) { panel->setMinimumHeight(5000); };
  App& app = make_app();
  root_->show();
  process_events_for(200);
  QScrollBar* bar = app.rules_viewport->verticalScrollBar();
  // The scroll step is a tenth of the viewport height, never less than 1; the ASSERT makes sure
  // ten steps fit, so no move below is clamped at the range end.
  const int unit = std::max(1, app.rules_viewport->viewport()->height() / 10);
  ASSERT_GT(bar->maximum(), 10 * unit);

  // A delta of -240 scrolls down two steps; the +60 that follows moves back exactly one step, so
  // here even a quarter of 120 moves a whole step.
  EXPECT_TRUE(app._on_rules_viewport_mousewheel(app.rules_panel, -240));
  EXPECT_EQ(bar->value(), 2 * unit);
  EXPECT_TRUE(app._on_rules_viewport_mousewheel(app.rules_panel, 60));
  EXPECT_EQ(bar->value(), unit);
  // A zero delta and wheel events from the browser host or the auto panel are refused and leave
  // the bar where it was.
  EXPECT_FALSE(app._on_rules_viewport_mousewheel(app.rules_panel, 0));
  EXPECT_FALSE(app._on_rules_viewport_mousewheel(app.browser_host, -120));
  EXPECT_FALSE(app._on_rules_viewport_mousewheel(app.auto_panel, -120));
  EXPECT_EQ(bar->value(), unit);
}

}  // namespace
}  // namespace qiv_pc_control::test
