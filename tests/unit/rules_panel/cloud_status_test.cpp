// The status line and the handlers of the cloud exchanges' results on the GUI thread
// (the exchanges themselves run against the vendor simulator in e2e/rules_panel).
#include <QCoreApplication>

#include "panel_fixture.hpp"
#include "qiv_api_auth/errors.hpp"

namespace qiv_pc_control::test {
namespace {

using qiv::Json;

TEST_F(RulesPanelTest, StatusLineTakesAnyTextAndNothingBeforeThePanel) {
  // With a build step that creates no panel, the status setter has no effect and reading the
  // status returns "".
  parts_.build_rules = [](App&, QWidget*) {};
  App& bare = make_app();
  _set_rule_sync_status(bare, "x");
  EXPECT_EQ(rule_sync_status(bare), "");
  // The app is reset and the root widget deleted before the panel parts are installed and a second
  // app is built.
  app_.reset();
  delete root_.data();
  parts_ = idle_app_parts();
  install_rules_panel_parts(parts_);
  App& app = make_app();
  _set_rule_sync_status(app, "TXT导入成功：a.txt");
  EXPECT_EQ(rule_sync_status(app), "TXT导入成功：a.txt");
}

// Push and sync only write a status line. No sync is marked running and nothing is queued for the
// GUI thread.
TEST_F(RulesPanelTest, SwitchOffPushAndSyncOnlyReport) {
  App& app = make_app();
  app.parts.push_new_rule(app, "滚球；金额=50");
  EXPECT_EQ(rule_sync_status(app), "规则已保存到本地；云端规则服务暂不可用");
  sync_cloud_rules(app);
  EXPECT_EQ(rule_sync_status(app), "云端规则服务暂不可用（本地规则继续使用）");
  EXPECT_FALSE(app.rule_sync_running);
  EXPECT_EQ(app.ui_result_queue.size(), 0u);
}

TEST_F(RulesPanelTest, PushResultsReportOnTheStatusLine) {
  App& app = make_app();
  struct Case {
    RulePushOutcome outcome;
    std::string status;
  };
  // A QivApiError with the server-error code and 503 maps to a fixed text, other exceptions show
  // their what() text, and no exception falls back to a default failure text.
  const Case cases[] = {
      {{true, Json{{"rule", {{"id", 1}}}}, nullptr}, "规则已保存到本地并提交云端"},
      {{false, nullptr, std::make_exception_ptr(qiv_api_auth::QivApiError(qiv_api_auth::errors::API_SERVER_ERROR, 503))},
       "本地规则已保留，云端提交失败：QIV API 服务暂时不可用。"},
      {{false, nullptr, std::make_exception_ptr(std::runtime_error("断开"))}, "本地规则已保留，云端提交失败：断开"},
      {{false, nullptr, nullptr}, "本地规则已保留，云端提交失败：云端规则提交失败"},
  };
  for (const Case& c : cases) {
    _rule_push_finished(app, c.outcome);
    EXPECT_EQ(rule_sync_status(app), c.status);
  }
}

TEST_F(RulesPanelTest, SyncResultsReportAndRelistOnlyWhenTheFileChanged) {
  App& app = make_app();
  write_rules(Json::array({Json{{"id", "a"}, {"name", "A"}}}));
  app.rule_sync_running = true;
  // An unchanged result clears the running flag and shows its message but does not relist, so the
  // list still shows no rules although rule A is on disk.
  _cloud_rules_finished(app, CloudRulesOutcome{true, {false, 0, "服务器当前未返回规则；已保留最后一次本地有效规则。"}, nullptr});
  EXPECT_FALSE(app.rule_sync_running);
  EXPECT_EQ(rule_sync_status(app), "云端规则：服务器当前未返回规则；已保留最后一次本地有效规则。");
  EXPECT_EQ(rows(), std::vector<std::string>{"暂无已保存规则"}) << "no relisting";
  // A changed result relists from the file, which shows rule A.
  _cloud_rules_finished(app, CloudRulesOutcome{true, {true, 1, "已同步并验证 1 条云端规则。"}, nullptr});
  EXPECT_EQ(rows(), std::vector<std::string>{"1. ✅ A"});
  app.rule_sync_running = true;
  // A failure with no exception clears the flag and uses the default failure text.
  _cloud_rules_finished(app, CloudRulesOutcome{false, {false, 0, ""}, nullptr});
  EXPECT_FALSE(app.rule_sync_running);
  EXPECT_EQ(rule_sync_status(app), "云端规则同步失败，本地规则已保留：规则同步失败");
}

TEST_F(RulesPanelTest, AFailingResultHandlerIsLoggedAndTheDrainGoesOn) {
  App& app = make_app();
  // A rules file containing just 42 makes the relisting done by the cloud_rules handler fail.
  write_rules_file("42");
  app.rule_sync_running = true;
  // A payload of the wrong type makes the rule_push handler fail. Draining still goes on to the
  // next two items, and both failures are written to the control log.
  app.post_ui_result("rule_push", std::string("not an outcome"));
  app.post_ui_result("cloud_rules", CloudRulesOutcome{true, {true, 2, "已同步并验证 2 条云端规则。"}, nullptr});
  app.post_ui_result("rule_push", RulePushOutcome{true, nullptr, nullptr});
  app._drain_ui_queue();
  EXPECT_EQ(app.ui_result_queue.size(), 0u);
  // The running flag is cleared even though the cloud_rules handler failed while relisting.
  EXPECT_FALSE(app.rule_sync_running);
  EXPECT_EQ(rule_sync_status(app), "规则已保存到本地并提交云端");
  const std::string log = control_log();
  EXPECT_NE(log.find("UiResult rule_push"), std::string::npos);
  EXPECT_NE(log.find("App._cloud_rules_finished(refresh_rules)"), std::string::npos);
  EXPECT_NE(log.find("规则文件格式错误。"), std::string::npos);
}

}  // namespace
}  // namespace qiv_pc_control::test
