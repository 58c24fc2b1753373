// The user texts of every rule-helper failure.
#include <gtest/gtest.h>

#include "qiv_api_auth/rule_cloud.hpp"
#include "qiv_api_auth/rule_helper.hpp"

namespace qiv_api_auth {
namespace {

struct InfoCase {
  std::string code;
  std::string reason;
  std::string advice;
  bool retryable;
};

// Each known code has its own fixed reason, advice and retry flag; RULE_VALIDATION_ERROR alone
// takes the error's own message as its reason.
TEST(RuleHelperFailureInfo, EveryRowOfTheTable) {
  const InfoCase rows[] = {
      {"RULE_HELPER_TIMEOUT", "请求规则解释服务超时。", "请检查网络后重新尝试。", true},
      {"QIV_API_UNREACHABLE", "无法连接 QIV 服务器。", "请检查网络连接后重新尝试。", true},
      {"AUTH_EXPIRED", "登录状态已失效，请重新登录。", "请重新登录 QIV 后再解释规则。", false},
      {"RULE_HELPER_RATE_LIMIT", "规则解释请求过于频繁，请稍后再试。", "请稍候片刻后重新解释。", false},
      {"RULE_HELPER_BAD_RESPONSE", "AI 返回的规则格式异常，请重新解释一次。", "请重新提交同一规则；若持续发生，请稍后再试。", true},
      {"RULE_HELPER_UNAVAILABLE", "规则解释服务暂时不可用，请稍后重试。", "请稍后重新解释。", true},
      {"QIV_SERVER_ERROR", "QIV 服务器处理规则时发生错误，请稍后重试。", "请稍后重新解释。", false},
      {"RULE_VALIDATION_ERROR", "其自身的说明", "请根据提示补充或修改规则后重新解释。", false},
  };
  for (const InfoCase& row : rows) {
    RuleHelperFailureInfo info = rule_helper_failure_info(QivApiError(row.code, "其自身的说明", 500));
    EXPECT_EQ(info.code, row.code);
    EXPECT_EQ(info.reason, row.reason) << row.code;
    EXPECT_EQ(info.advice, row.advice) << row.code;
    EXPECT_EQ(info.retryable, row.retryable) << row.code;
  }
}

// A local RuleSyncError keeps its message as the reason, with advice of its own, and falls back to
// a fixed reason when the message is empty. Every other input gets the same generic, non-retryable
// answer: unlisted API codes, a code in lower case, plain exceptions, a null exception_ptr and a
// thrown non-exception.
TEST(RuleHelperFailureInfo, LocalRefusalsAndEverythingElse) {
  RuleHelperFailureInfo refused = rule_helper_failure_info(RuleSyncError("第1条：无法识别"));
  EXPECT_EQ(refused.code, "RULE_VALIDATION_ERROR");
  EXPECT_EQ(refused.reason, "第1条：无法识别");
  EXPECT_EQ(refused.advice, "请根据本地校验提示修改规则后重新解释。");
  EXPECT_FALSE(refused.retryable);
  EXPECT_EQ(rule_helper_failure_info(RuleSyncError("")).reason, "规则解释结果不完整或格式无效。");

  for (const RuleHelperFailureInfo& info :
       {rule_helper_failure_info(QivApiError("AUTH_FORBIDDEN", "当前账号无权使用 QIV。", 403)),
        rule_helper_failure_info(QivApiError("rule_helper_timeout", "x")),
        rule_helper_failure_info(std::runtime_error("other")),
        rule_helper_failure_info(std::exception_ptr()),
        rule_helper_failure_info(std::make_exception_ptr(42))}) {
    EXPECT_EQ(info.code, "RULE_HELPER_ERROR");
    EXPECT_EQ(info.reason, "规则解释未能完成。");
    EXPECT_EQ(info.advice, "请稍后重新尝试。");
    EXPECT_FALSE(info.retryable);
  }
  // An exception_ptr holding a RuleSyncError is unwrapped and classified like the error itself.
  EXPECT_EQ(rule_helper_failure_info(std::make_exception_ptr(RuleSyncError("x"))).code, "RULE_VALIDATION_ERROR");
}

}  // namespace
}  // namespace qiv_api_auth
