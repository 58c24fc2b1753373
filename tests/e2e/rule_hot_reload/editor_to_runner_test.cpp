// A rule typed into the rule editor of a real main window, analysed by the vendor
// simulator's rule helper and confirmed, reaches the built QIV_PC_RUNNER that already
// runs on the same account: the runner reloads the account's rules file at its next
// pass, and the one live game that meets the rule is bet on once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "qiv_api_auth/session.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/app_parts.hpp"
#include "qiv_pc_control/rules_file.hpp"
#include "qiv_pc_control/rules_panel/cloud_sync.hpp"
#include "qiv_pc_control/rules_panel/install.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "support/child_program.hpp"
#include "support/main_road_ground.hpp"
#include "support/occurrences.hpp"
#include "support/qt_app.hpp"
#include "support/runner_on_site.hpp"

namespace qiv_pc_control::test {
namespace {

using namespace std::chrono_literals;
using qiv::Json;
using ::testing::HasSubstr;
namespace t = qiv::test;

using qiv::test::count_of;

// The GUI application must exist before the ground makes the plain one.
bool widgets_application() {
  t::ensure_qt_widgets_application();
  return true;
}

class EditorToRunner : public ::testing::Test {
 protected:
  void TearDown() override {
    if (runner_ && !runner_->wait(0ms)) {
      runner_->signal(SIGINT);
      runner_->wait(30s);
    }
    app_.reset();
    delete root_.data();
  }

  // The main window logged in to the vendor simulator, with the real rules panel and a
  // log pane; every box is answered yes and recorded.
  App& open_window() {
    auto manager = std::make_shared<qiv_api_auth::AuthManager>(
        std::make_shared<qiv_api_auth::QivApiClient>(ground_.vendor_url(), 5.0));
    manager->login(t::kMainRoadVendorUser, t::kMainRoadVendorPassword);
    Prompts prompts;
    prompts.ask_yes_no = [this](QWidget*, const std::string& title, const std::string& message) {
      boxes_.push_back("ask " + title + " " + message);
      return true;
    };
    prompts.show_error = prompts.show_warning = prompts.show_info = [this](QWidget*, const std::string& title,
                                                                           const std::string& message) {
      boxes_.push_back(title + " " + message);
    };
    AppParts parts = idle_app_parts();
    install_rules_panel_parts(parts);
    parts.build_auto = [](App& app, QWidget* panel) { app.log_box = new QPlainTextEdit(panel); };
    parts.append_log = [](App& app, const std::string& text) { app.log_box->appendPlainText(QString::fromStdString(text)); };
    root_ = new QWidget;
    app_ = std::make_unique<App>(root_, manager, std::move(parts), prompts);
    app_->root->show();
    return *app_;
  }

  // The runner as the control program starts it: the account's key and the data
  // folders from the window's child environment.
  void start_runner() {
    const qiv_app_paths::Environment env = qiv_app_paths::child_process_environment();
    std::map<std::string, std::optional<std::string>> vars = {{"QIV_VENDOR_BASE_URL", ground_.vendor_url()},
                                                              {"QIV_PC_COMPILED_SMOKE_TEST", std::nullopt}};
    for (const char* name : {"QIV_PC_APP_DIR", "QIV_PC_USER_DATA_DIR", "QIV_PC_ACCOUNT_KEY"}) vars[name] = env.at(name);
    runner_ = std::make_unique<t::ChildProgram>(t::kRunnerProgram, vars);
  }

  // Keeps the window's events flowing until the runner printed `needle` `times` times
  // (false when the runner ended first or the time ran out).
  bool wait_for_runner(const std::string& needle, std::size_t times = 1, std::chrono::seconds timeout = 60s) {
    return t::process_events_until(
        [&] { return count_of(runner_->out(), needle) >= times || runner_->wait(0ms).has_value(); },
        static_cast<int>(std::chrono::milliseconds(timeout).count())) &&
           count_of(runner_->out(), needle) >= times;
  }
  void pump_for(std::chrono::seconds d) {
    t::process_events_until([] { return false; }, static_cast<int>(std::chrono::milliseconds(d).count()));
  }

  void type(const std::string& text) {
    QWidget* input = app_->rules_ui->input_box;
    for (const QChar c : QString::fromStdString(text)) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(input, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(input, &release);
    }
  }

  int bets_sent() {
    int n = 0;
    for (const Json& r : ground_.site().requests())
      if (r["form"].value("p", "") == "FT_bet") ++n;
    return n;
  }

  bool qt_ = widgets_application();
  t::MainRoadGround ground_{66, /*with_rule=*/false};
  QPointer<QWidget> root_;
  std::unique_ptr<App> app_;
  std::unique_ptr<t::ChildProgram> runner_;
  std::vector<std::string> boxes_;
};

TEST_F(EditorToRunner, TheConfirmedRuleIsReloadedAtTheNextPassAndBetsOnce) {
  App& app = open_window();
  EXPECT_EQ(RULES_PATH(), ground_.account().rules_path);
  start_runner();
  ASSERT_TRUE(wait_for_runner("[运行]")) << runner_->out() << runner_->err();
  EXPECT_THAT(runner_->out(), HasSubstr("[规则] 当前没有启用中的有效规则；AUTO继续运行，等待你保存新规则。"));
  // Minute 66 of a game without rules: passes go by and nothing is bet.
  pump_for(6s);
  EXPECT_EQ(bets_sent(), 0) << runner_->out();
  EXPECT_EQ(count_of(runner_->out(), "[规则热更新]"), 0u) << runner_->out();

  type(t::kMainRoadRule);
  app.rules_ui->parse_rule_button->click();
  ASSERT_TRUE(t::process_events_until([&] { return rule_sync_status(app) == "规则解析成功，已确认并保存"; }, 20000))
      << rule_sync_status(app);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_THAT(boxes_[0], HasSubstr("ask 确认并保存识别结果"));
  const Json rules = load_doc()["rules"];
  ASSERT_EQ(rules.size(), 1u);
  const std::string name = rules[0]["name"].get<std::string>();

  // The runner's next pass (one every 5 seconds) reloads and announces the rule.
  EXPECT_THAT(runner_->out(), HasSubstr("[运行] 每 5 秒检查一次"));
  ASSERT_TRUE(wait_for_runner("[规则热更新] 已重新载入：", 1, 10s)) << runner_->out() << runner_->err();
  const std::string out = runner_->out();
  const std::size_t reload = out.find("[规则热更新] 已重新载入：");
  const std::size_t loaded = out.find("✅ 已载入 [", reload);
  ASSERT_NE(loaded, std::string::npos) << out;
  EXPECT_EQ(out.substr(out.find("]：", loaded) + std::string("]：").size(), name.size()), name) << out;

  // The game meets the rule: one bet, filled, and no second one at later passes.
  ASSERT_TRUE(wait_for_runner("[命中]", 1, 40s)) << runner_->out() << runner_->err();
  ASSERT_TRUE(
      t::process_events_until([&] { return ground_.state_event().value("status", "") == "FILLED"; }, 30000))
      << ground_.state_event().dump() << runner_->out();
  pump_for(11s);
  EXPECT_EQ(bets_sent(), 1) << runner_->out();
  const Json ledger = ground_.ledger();
  ASSERT_EQ(ledger.size(), 1u) << ledger.dump();
  EXPECT_EQ(ledger[0].value("gid", ""), t::kMainRoadGid);

  runner_->signal(SIGINT);
  ASSERT_EQ(runner_->wait(30s), std::optional<int>(0)) << runner_->out() << runner_->err();
}

}  // namespace
}  // namespace qiv_pc_control::test
