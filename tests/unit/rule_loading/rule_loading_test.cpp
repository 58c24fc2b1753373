/*
 * Checks how the engine's rules file becomes the list of valid rules. rules_file_signature
 * fingerprints the file's bytes, build_valid_rules parses, validates and announces each rule, and
 * load_current_active_rule rereads the file for one rule. build and failed_build capture standard
 * output so printed lines can be compared exactly, and a failing build must throw without
 * printing.
 */
#include "qiv_rule_runner_v3_5_auto/rule_loading.hpp"

#include <gtest/gtest.h>

#include "support/engine_layout.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_validation.hpp"
#include "support/temp_dir.hpp"

namespace qiv::test {
namespace {

namespace b = qiv_rule_runner_v3_3;
namespace e = qiv_rule_runner_v3_5_auto;
namespace fs = std::filesystem;

// Only the over direction of live totals is verified, so a total U rule loads monitor-only and a
// total O rule loads fully automatic. Handicap rules load fully automatic with no entry here.
const Json kVerified = Json::parse(R"({"live_total": {"O": {"verified": true}}})");

// The rules built from the file and what the build printed.
struct Built {
  Json valid;
  std::string output;
};
// With announce false nothing is printed, and a non-empty prefix is printed as its own line before
// the rule lines.
Built build(const Json& verified = kVerified, bool announce = true, std::string_view prefix = "") {
  ::testing::internal::CaptureStdout();
  Json valid = e::build_valid_rules(verified, announce, prefix);
  return {std::move(valid), ::testing::internal::GetCapturedStdout()};
}

// The message of a failed build, and checks that it printed nothing.
std::string failed_build(const Json& verified = kVerified) {
  ::testing::internal::CaptureStdout();
  // Kept when nothing throws, so a build that succeeds fails the comparison.
  std::string message = "(no error)";
  try {
    e::build_valid_rules(verified);
  } catch (const std::exception& error) {
    message = error.what();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  return message;
}

// Printed when no enabled valid rule remains, including for an empty list, and after any prefix.
const std::string kNoRuleLine = "[规则] 当前没有启用中的有效规则；AUTO继续运行，等待你保存新规则。\n";

// A missing file gives __MISSING__, and the digest changes when one byte changes. A directory at
// the path yields a string starting with __ERROR__: instead of an exception.
TEST(RulesFileSignature, FollowsTheBytes) {
  fs::remove_all(engine_rules_path());
  EXPECT_EQ(e::rules_file_signature(), "__MISSING__");
  write_all(engine_rules_path(), "abc");
  EXPECT_EQ(e::rules_file_signature(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  write_all(engine_rules_path(), "abd");
  EXPECT_NE(e::rules_file_signature(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  fs::remove(engine_rules_path());
  fs::create_directory(engine_rules_path());
  const std::string unreadable = e::rules_file_signature();
  EXPECT_EQ(unreadable.rfind("__ERROR__:", 0), 0u) << unreadable;
  fs::remove_all(engine_rules_path());
}

// An invalid rule is reported even when disabled, while a valid disabled one is silent. Only the
// enabled valid R3 is kept, and it is announced by its name.
TEST(BuildValidRules, ThreeRuleDocument) {
  Json invalid_disabled = valid_rule("R1", "handicap", "H", {{"enabled", false}});
  invalid_disabled.erase("phase");
  write_rules(Json::array({invalid_disabled, valid_rule("R2", "handicap", "H", {{"enabled", false}}),
                           valid_rule("R3", "handicap", "H", {{"name", "例1"}})}));
  const Built built = build();
  EXPECT_EQ(built.output,
            "❌ 规则无效：规则R1 | 缺少阶段\n"
            "✅ 已载入 [全自动：滚球让球已验证]：例1\n");
  ASSERT_EQ(built.valid.size(), 1u);
  EXPECT_EQ(built.valid[0].at("id"), "R3");
}

TEST(BuildValidRules, Lines) {
  Json unnamed = valid_rule("R1", "total", "U");
  unnamed.erase("name");
  Json two_errors = valid_rule("R2");
  two_errors.erase("phase");
  two_errors.erase("market");
  write_rules(Json::array({unnamed, two_errors, valid_rule("R3", "total", "O")}));
  Built built = build(kVerified, true, "[规则热更新] 已重新载入：");
  // A rule without a name is announced with a placeholder, and both errors of R2 share one line.
  EXPECT_EQ(built.output,
            "[规则热更新] 已重新载入：\n"
            "✅ 已载入 [只监控：该滚球大小球方向未验证]：未命名\n"
            "❌ 规则无效：规则R2 | 缺少阶段；缺少市场\n"
            "✅ 已载入 [全自动：滚球大小球已验证]：规则R3\n");
  EXPECT_EQ(built.valid.size(), 2u);

  EXPECT_EQ(build(kVerified, false).output, "");

  // enabled false and enabled 0 both disable a rule.
  write_rules(Json::array({valid_rule("R1", "handicap", "H", {{"enabled", false}}),
                           valid_rule("R2", "handicap", "H", {{"enabled", 0}})}));
  built = build();
  EXPECT_EQ(built.output, kNoRuleLine);
  EXPECT_TRUE(built.valid.empty());

  write_rules(Json::array());
  EXPECT_EQ(build(kVerified, true, "前缀").output, "前缀\n" + kNoRuleLine);
}

TEST(BuildValidRules, NamesArePrintedAsOneSafeLine) {
  write_rules(Json::array({valid_rule("R1", "handicap", "H", {{"name", "甲\n继续AUTO"}})}));
  // The newline in the name becomes a space and AUTO is spaced off, so a name cannot begin a
  // printed line of its own.
  EXPECT_EQ(build().output, "✅ 已载入 [全自动：滚球让球已验证]：甲 继续 AUTO\n");
}

// A missing file, truncated JSON and a rules value that is not a list each throw. One bad entry
// rejects the whole file with its 1-based position, plus its id when it has one.
TEST(BuildValidRules, FailsWholeWithoutOutput) {
  fs::remove_all(engine_rules_path());
  EXPECT_EQ(failed_build(), "找不到规则文件：" + engine_rules_path().string());
  write_all(engine_rules_path(), "{\"rules\": [");
  EXPECT_EQ(failed_build().rfind("规则文件损坏：", 0), 0u);
  write_all(engine_rules_path(), "{\"rules\": {}}");
  EXPECT_EQ(failed_build(), "规则文件结构错误");

  // One malformed entry refuses the file, naming its place and id.
  write_rules(Json::array({valid_rule("R1"), 7}));
  EXPECT_EQ(failed_build(), "第 2 条规则：规则格式错误：规则不是对象");
  write_rules(Json::array({valid_rule("R1"), valid_rule("R2", "handicap", "H", {{"conditions", "minute>60"}})}));
  EXPECT_EQ(failed_build(), "第 2 条规则（id：R2）：规则格式错误：conditions 不是列表");

  // A verified-markets group of the wrong shape fails the build, after valid rules.
  write_rules(Json::array({valid_rule("R1"), valid_rule("R2", "total", "O")}));
  EXPECT_NE(failed_build({{"live_total", "x"}}).find("验证配置结构错误"), std::string::npos);
}

// With a list given, the file is not read at all (it was removed), and the list comes back
// unchanged.
TEST(BuildValidRules, GivenListIsUsedAsItIs) {
  fs::remove_all(engine_rules_path());
  const Json rules = Json::array({valid_rule("R1")});
  ::testing::internal::CaptureStdout();
  const Json valid = e::build_valid_rules(kVerified, true, "", &rules);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(valid, rules);
}

// A rule is found again in the file, so the returned R1 carries the file's stake of 80. R2, with a
// disabled entry and an enabled one under the same id, is RuleGone, as are R3 with its empty phase
// and a deleted id. A missing file gives RulesUnreadable with its message, and a non-object entry
// throws RuleShapeError.
TEST(LoadCurrentActiveRule, ThreeAnswers) {
  write_rules(Json::array({valid_rule("R1", "handicap", "H", {{"stake", 80}}),
                           valid_rule("R2", "handicap", "H", {{"enabled", false}}),
                           valid_rule("R2", "handicap", "C"), valid_rule("R3", "handicap", "H", {{"phase", ""}})}));
  const auto fresh = e::load_current_active_rule(valid_rule("R1"));
  ASSERT_TRUE(std::holds_alternative<Json>(fresh));
  EXPECT_EQ(std::get<Json>(fresh).at("stake"), 80);
  EXPECT_TRUE(std::holds_alternative<e::RuleGone>(e::load_current_active_rule(valid_rule("R2"))));
  EXPECT_TRUE(std::holds_alternative<e::RuleGone>(e::load_current_active_rule(valid_rule("R3"))));
  EXPECT_TRUE(std::holds_alternative<e::RuleGone>(e::load_current_active_rule(valid_rule("deleted"))));

  fs::remove_all(engine_rules_path());
  const auto unreadable = e::load_current_active_rule(valid_rule("R1"));
  ASSERT_TRUE(std::holds_alternative<e::RulesUnreadable>(unreadable));
  EXPECT_NE(std::get<e::RulesUnreadable>(unreadable).message.find("找不到规则文件："), std::string::npos);

  write_rules(Json::array({"not a rule", valid_rule("R1")}));
  EXPECT_THROW(e::load_current_active_rule(valid_rule("R1")), e::RuleShapeError);
}

}  // namespace
}  // namespace qiv::test
