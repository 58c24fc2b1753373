#include "qiv_rule_runner_v3_5_auto/rule_reload.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/engine_layout.hpp"
#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "qiv_rule_runner_v3_5_auto/live_rule_status_memory.hpp"
#include "qiv_rule_runner_v3_5_auto/match_scope.hpp"
#include "support/temp_dir.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace fs = std::filesystem;

const Json kVerified = Json::parse(R"({"live_total": {"O": {"verified": true}}})");

// One keeper over the engine's rules file, recording loads in a log of the test's own.
class RuleReload : public ::testing::Test {
 protected:
  RuleReload() : diag_(dir_ / "RULE_DIAG.log"), keeper_(&diag_) {}

  struct Pass {
    e::RuleReloadOutcome outcome;
    std::string output;
  };
  Pass start(const Json& verified = kVerified) {
    ::testing::internal::CaptureStdout();
    const auto outcome = keeper_.start(verified);
    return {outcome, ::testing::internal::GetCapturedStdout()};
  }
  Pass pass(const Json& verified = kVerified) {
    ::testing::internal::CaptureStdout();
    const auto outcome = keeper_.pass(verified);
    return {outcome, ::testing::internal::GetCapturedStdout()};
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const Json& rule : keeper_.valid_rules()) out.push_back(rule.at("id").get<std::string>());
    return out;
  }

  TempDir dir_;
  e::RuleDiagRecorder diag_;
  e::RuleReloadKeeper keeper_;
};

TEST_F(RuleReload, PassByPassOnRealFiles) {
  write_rules(Json::array({valid_rule("R1")}));
  const std::string good_bytes = read_all(engine_rules_path());
  Pass p = start();
  EXPECT_TRUE(p.outcome.reloaded);
  EXPECT_EQ(p.output, "✅ 已载入 [全自动：滚球让球已验证]：规则R1\n");
  EXPECT_EQ(ids(), std::vector<std::string>{"R1"});

  // Same bytes written again: nothing.
  write_all(engine_rules_path(), good_bytes);
  p = pass();
  EXPECT_FALSE(p.outcome.reloaded);
  EXPECT_FALSE(p.outcome.failed);
  EXPECT_EQ(p.output, "");

  // Deleted: one failure line, an empty list, and silence on the next passes.
  fs::remove(engine_rules_path());
  p = pass();
  EXPECT_TRUE(p.outcome.failed);
  EXPECT_EQ(p.output, "[规则热更新失败] 找不到规则文件：" + engine_rules_path().string() + "\n");
  EXPECT_TRUE(keeper_.valid_rules().empty());
  for (int i = 0; i < 3; ++i) {
    p = pass();
    EXPECT_TRUE(p.outcome.failed);
    EXPECT_EQ(p.output, "");
    EXPECT_TRUE(keeper_.valid_rules().empty());
  }

  // The old bytes restored: reloaded.
  write_all(engine_rules_path(), good_bytes);
  p = pass();
  EXPECT_TRUE(p.outcome.reloaded);
  EXPECT_EQ(p.output, "[规则热更新] 已重新载入：\n✅ 已载入 [全自动：滚球让球已验证]：规则R1\n");
  EXPECT_EQ(ids(), std::vector<std::string>{"R1"});

  // One character changed: reloaded.
  write_rules(Json::array({valid_rule("R1"), valid_rule("R2", "total", "O")}));
  p = pass();
  EXPECT_TRUE(p.outcome.reloaded);
  EXPECT_EQ(ids(), (std::vector<std::string>{"R1", "R2"}));
}

// A verified-markets group of the wrong shape fails the build; mending only that file
// reloads on the next pass, with the rules file unchanged.
TEST_F(RuleReload, MendedVerifiedMarketsTakeEffect) {
  write_rules(Json::array({valid_rule("R1")}));
  start();
  write_rules(Json::array({valid_rule("R1"), valid_rule("R2", "total", "O")}));
  const Json broken = {{"live_total", {{"O", "verified"}}}};
  Pass p = pass(broken);
  EXPECT_TRUE(p.outcome.failed);
  EXPECT_EQ(p.output.rfind("[规则热更新失败] 验证配置结构错误", 0), 0u) << p.output;
  EXPECT_TRUE(keeper_.valid_rules().empty());
  p = pass(broken);
  EXPECT_EQ(p.output, "");
  EXPECT_TRUE(keeper_.valid_rules().empty());

  p = pass(kVerified);
  EXPECT_TRUE(p.outcome.reloaded);
  EXPECT_EQ(ids(), (std::vector<std::string>{"R1", "R2"}));
  EXPECT_FALSE(pass(kVerified).outcome.reloaded);
}

// A read error that passes takes effect even though the bytes are the last good ones.
TEST_F(RuleReload, StartupFailureIsRetriedEveryPass) {
  fs::remove_all(engine_rules_path());
  fs::create_directories(engine_rules_path());
  Pass p = start();
  EXPECT_TRUE(p.outcome.failed);
  EXPECT_EQ(p.output.rfind("[规则] 初次读取失败：规则文件损坏：", 0), 0u) << p.output;
  EXPECT_EQ(pass().output, "");  // the same failure is not printed again

  fs::remove_all(engine_rules_path());
  p = pass();
  EXPECT_EQ(p.output, "[规则热更新失败] 找不到规则文件：" + engine_rules_path().string() + "\n");

  write_rules(Json::array({valid_rule("R1")}));
  p = pass();
  EXPECT_TRUE(p.outcome.reloaded);
  EXPECT_EQ(ids(), std::vector<std::string>{"R1"});
}

TEST_F(RuleReload, SuccessEmptiesTheDiagnosticMemories) {
  write_rules(Json::array({valid_rule("R1")}));
  start();
  e::_diag_cache()["R1|8001"] = {"状态", 1800000000.0};
  qiv_rule_runner_v3_3::GameRecord game;
  game.gid = "8001";
  const Json scoped = valid_rule("R1", "handicap", "H", {{"match_scope", {{"version", 1}, {"mode", "all"}, {"items", Json::array()}}}});
  auto scope_line = [&] {
    ::testing::internal::CaptureStdout();
    e::_log_match_scope_result(scoped, game, "MATCH", "all");
    return ::testing::internal::GetCapturedStdout();
  };
  EXPECT_NE(scope_line(), "");
  EXPECT_EQ(scope_line(), "");

  // A failed build leaves them alone.
  fs::remove(engine_rules_path());
  pass();
  EXPECT_EQ(e::_diag_cache().size(), 1u);
  EXPECT_EQ(scope_line(), "");

  write_rules(Json::array({valid_rule("R1")}));
  EXPECT_TRUE(pass().outcome.reloaded);
  EXPECT_TRUE(e::_diag_cache().empty());
  EXPECT_NE(scope_line(), "");
}

// Loads of the observed rule reach the diagnostics log: at start-up, then only when a
// reload changes its content.
TEST_F(RuleReload, RecordsLoadsOfTheObservedRule) {
  const std::string target(e::RULE_DIAG_TARGET_RULE_ID);
  write_rules(Json::array({valid_rule(target)}));
  start();
  write_rules(Json::array({valid_rule("R1"), valid_rule(target)}));
  EXPECT_TRUE(pass().outcome.reloaded);  // same target content: no second line
  write_rules(Json::array({valid_rule(target, "handicap", "C")}));
  EXPECT_TRUE(pass().outcome.reloaded);
  const std::string log = read_all(diag_.log_path());
  EXPECT_NE(log.find("\"load_source\":\"startup\"}\n"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(log.rfind("\"load_source\":\"hot_reload\"}\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace qiv::test
