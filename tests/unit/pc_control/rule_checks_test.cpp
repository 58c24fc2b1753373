// The control program's rule checks in the vendor client's form: the local parser
// (with the picked match scope bound in) and the engine's rule validation.
#include <gtest/gtest.h>

#include "qiv_match_catalog/scope_record.hpp"
#include "qiv_pc_control/rule_checks.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_validation.hpp"

namespace qiv_pc_control {
namespace {

using qiv::Json;

constexpr const char* kRule = "滚球；65分钟以上；方向=小球；金额=50";

TEST(RuleChecks, TheParserReadsTheSentenceWithThePickedScope) {
  const Json all_matches = qiv_match_catalog::serialize_scope("all", Json::array());
  const auto scoped = local_rule_parser(&all_matches)(kRule);
  EXPECT_TRUE(scoped.errors.empty()) << ::testing::PrintToString(scoped.errors);
  EXPECT_EQ(scoped.rule["phase"], "live");
  EXPECT_EQ(scoped.rule["match_scope"], all_matches);

  // The scope is the parser's own copy: the caller's value may go away.
  qiv_api_auth::RuleParser kept;
  {
    const Json scope = qiv_match_catalog::serialize_scope("all", Json::array());
    kept = local_rule_parser(&scope);
  }
  EXPECT_EQ(kept(kRule).rule["match_scope"], all_matches);

  EXPECT_FALSE(local_rule_parser()("方向=小球").errors.empty()) << "a sentence without a stake is refused";
}

TEST(RuleChecks, TheValidatorGivesTheEnginesRefusals) {
  const Json all_matches = qiv_match_catalog::serialize_scope("all", Json::array());
  const Json rule = local_rule_parser(&all_matches)(kRule).rule;
  const auto validate = local_rule_validator();
  EXPECT_TRUE(validate(rule).empty()) << ::testing::PrintToString(validate(rule));

  struct Case {
    const char* field;
    Json value;
    const char* refusal;
  };
  for (const Case& c : {Case{"schema_version", "3.2", "规则schema不是3.3兼容格式"}, Case{"stake", nullptr, "缺少金额"},
                        Case{"phase", "", "缺少阶段"}}) {
    Json changed = rule;
    changed[c.field] = c.value;
    const auto refusals = validate(changed);
    EXPECT_EQ(refusals, qiv_rule_runner_v3_5_auto::validate_rule(changed)) << c.field;
    EXPECT_NE(std::find(refusals.begin(), refusals.end(), c.refusal), refusals.end())
        << c.field << ": " << ::testing::PrintToString(refusals);
  }
}

}  // namespace
}  // namespace qiv_pc_control
