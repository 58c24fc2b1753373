// The cloud push and sync of the rules panel against the vendor simulator: nothing is
// sent with the switch off; with it on (the test seam), the push and the sync report
// on the status line, and the sync writes the rules file under the document lock.
#include <mutex>

#include "panel_window.hpp"
#include "qiv_api_auth/errors.hpp"

namespace qiv_pc_control::test {
namespace {

using qiv::Json;

constexpr const char* kRule1 = "所有比赛;滚球;65分钟以上;方向=小球;金额=50";
constexpr const char* kRule2 = "所有比赛;滚球;比分=2:1;方向=主队;金额=50";

std::string status(App& app) { return rule_sync_status(app); }

TEST_F(PanelWindowTest, SwitchOffSendsNothing) {
  App& app = make_app();
  app.parts.push_new_rule(app, kRule1);
  EXPECT_EQ(status(app), "规则已保存到本地；云端规则服务暂不可用");
  sync_cloud_rules(app);
  EXPECT_EQ(status(app), "云端规则服务暂不可用（本地规则继续使用）");
  EXPECT_FALSE(app.rule_sync_running);
  settle(300);
  EXPECT_TRUE(rule_requests().empty());
}

class CloudOnTest : public PanelWindowTest {
 protected:
  qiv::ScopedHook<bool()> on_{cloud_rules_enabled_slot(), [] { return true; }};
};

TEST_F(CloudOnTest, PushReportsTheServiceAnswerOrItsFailure) {
  App& app = make_app();
  EXPECT_EQ(status(app), "云端规则：等待同步");
  app.parts.push_new_rule(app, kRule1);
  ASSERT_TRUE(wait_until([&] { return status(app) == "规则已保存到本地并提交云端"; })) << status(app);
  const Json stored = sim_.control_get("/state")["rules"]["items"][qiv_api_auth::test::kUser];
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["rule_text"], kRule1);

  // The message a 503 gives, as the client reports it.
  const Json fault = {{"faults", Json::array({Json{{"kind", "status"}, {"status", 503}, {"match", "/api/rules"}}})}};
  sim_.control_post("/faults", fault);
  std::string message;
  try {
    manager_->client().create_rule(manager_->session()->access_token, "x");
  } catch (const qiv_api_auth::QivApiError& e) {
    message = e.message();
  }
  ASSERT_FALSE(message.empty());
  sim_.control_post("/faults", fault);
  app.parts.push_new_rule(app, kRule2);
  ASSERT_TRUE(wait_until([&] { return status(app) != "规则已保存到本地并提交云端"; }));
  EXPECT_EQ(status(app), "本地规则已保留，云端提交失败：" + message);
}

TEST_F(CloudOnTest, SyncWithoutCloudRulesKeepsTheListAndOneSyncRunsAtATime) {
  App& app = make_app();
  // A rule written behind the list: a sync that changes nothing does not relist.
  save_doc(Json{{"version", "3.3"}, {"rules", Json::array({Json{{"id", "x"}, {"name", "本地"}}})}});
  sync_cloud_rules(app);
  EXPECT_EQ(status(app), "云端规则：同步中……");
  EXPECT_TRUE(app.rule_sync_running);
  sync_cloud_rules(app);
  ASSERT_TRUE(wait_until([&] { return !app.rule_sync_running; }));
  EXPECT_EQ(status(app), "云端规则：服务器当前未返回规则；已保留最后一次本地有效规则。");
  EXPECT_EQ(rows(), std::vector<std::string>{"暂无已保存规则"});
  EXPECT_EQ(rule_requests().size(), 1u) << "the second call while running sent nothing";
}

TEST_F(CloudOnTest, SyncWritesUnderTheDocumentLockAndRelists) {
  sim_.control_post("/state", Json{{"rules", {{"items", {{qiv_api_auth::test::kUser,
                                                          Json::array({Json{{"id", 1}, {"rule_text", kRule1}},
                                                                       Json{{"id", 2}, {"rule_text", kRule2}}})}}}}}});
  App& app = make_app();
  const std::string before = qiv::test::read_all(RULES_PATH());
  {
    // A writer of the window holds the document: the sync's write waits for it.
    std::unique_lock<std::recursive_mutex> held(rules_document_mutex());
    sync_cloud_rules(app);
    ASSERT_TRUE(wait_until([&] { return rule_requests().size() == 1; }));
    settle(400);
    EXPECT_EQ(qiv::test::read_all(RULES_PATH()), before);
    EXPECT_TRUE(app.rule_sync_running);
  }
  ASSERT_TRUE(wait_until([&] { return !app.rule_sync_running; }));
  EXPECT_EQ(status(app), "云端规则：已同步并验证 2 条云端规则。");
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_EQ(Json::parse(qiv::test::read_all(RULES_PATH()))["rules"].size(), 2u);
}

TEST_F(CloudOnTest, SyncFailureKeepsTheLocalRules) {
  sim_.control_post("/state", Json{{"rules", {{"items", {{qiv_api_auth::test::kUser,
                                                          Json::array({Json{{"id", 1}, {"rule_text", "今天天气很好"}}})}}}}}});
  App& app = make_app();
  const std::string before = qiv::test::read_all(RULES_PATH());
  sync_cloud_rules(app);
  ASSERT_TRUE(wait_until([&] { return !app.rule_sync_running; }));
  EXPECT_EQ(status(app).rfind("云端规则同步失败，本地规则已保留：服务器规则未通过本地 V4 parser/validator 校验", 0), 0u)
      << status(app);
  EXPECT_EQ(qiv::test::read_all(RULES_PATH()), before);
}

}  // namespace
}  // namespace qiv_pc_control::test
