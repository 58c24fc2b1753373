// The local reading of a rule body and the refusal test of unattended imports.
#include <gtest/gtest.h>

#include <stdexcept>

#include "qiv_rule_service/analysis.hpp"

namespace qiv_rule_service {
namespace {

using qiv::Json;
using qiv_api_auth::RuleParseResult;
using qiv_api_auth::RuleSyncError;

// Wraps a fixed result in a parser that ignores the text and scope it is given. The result is
// captured by value in the lambda.
ScopedRuleParser parser_giving(RuleParseResult r) {
  return [r](const std::string&, const Json*) { return r; };
}

std::string local_error(const ScopedRuleParser& parser, const RuleValidator& validator) {
  try {
    _local_rule_analysis("x", nullptr, parser, validator);
  } catch (const RuleSyncError& e) {
    return e.what();
  }
  return "<none>";
}

// Parser errors are reported with the "未能完整解析" message, and validator errors with the validator
// message. In both, only the first five of seven entries are joined with a full-width semicolon.
TEST(LocalAnalysis, RefusalsNameTheFirstFiveProblems) {
  const std::vector<std::string> seven{"e1", "e2", "e3", "e4", "e5", "e6", "e7"};
  auto accept = [](const Json&) { return std::vector<std::string>{}; };
  // The second member of RuleParseResult holds the parser's errors. Seven entries there fail the
  // analysis even though the validator accepts everything.
  EXPECT_EQ(local_error(parser_giving({Json::object(), seven, {}, {}}), accept),
            "本地 V4 fallback 未能完整解析规则正文，禁止保存：e1；e2；e3；e4；e5");
  EXPECT_EQ(local_error(parser_giving({Json::object(), {}, {}, {}}), [&](const Json&) { return seven; }),
            "本地 V4 fallback 未通过 validator 校验，禁止保存：e1；e2；e3；e4；e5");
}

// A throwing parser becomes a RuleSyncError with a fixed message, and the original exception is
// kept nested inside it. The validator is passed as nullptr because the parser fails before it
// would be called.
TEST(LocalAnalysis, AFailingParserOrValidatorIsKeptAsTheCause) {
  auto throwing_parser = [](const std::string&, const Json*) -> RuleParseResult { throw std::logic_error("boom"); };
  try {
    _local_rule_analysis("x", nullptr, throwing_parser, nullptr);
    FAIL();
  } catch (const RuleSyncError& e) {
    EXPECT_STREQ(e.what(), "本地 V4 fallback 无法解析规则正文，禁止保存。");
    try {
      std::rethrow_if_nested(e);
      FAIL() << "no cause";
    } catch (const std::logic_error& cause) {
      EXPECT_STREQ(cause.what(), "boom");
    }
  }
  // A throwing validator gives a fixed message that does not include its own text.
  EXPECT_EQ(local_error(parser_giving({Json::object(), {}, {}, {}}),
                        [](const Json&) -> std::vector<std::string> { throw std::runtime_error("v"); }),
            "本地 V4 fallback 未通过 validator 校验，禁止保存。");
}

TEST(LocalAnalysis, ResultCarriesTheParsersReadingAndTheScope) {
  const Json scope{{"version", 1}, {"mode", "all"}, {"items", Json::array()}};
  const Json* seen = nullptr;
  auto parser = [&](const std::string& text, const Json* s) {
    seen = s;
    return RuleParseResult{Json{{"name", text}}, {}, {"note"}, {"frag"}};
  };
  auto accept = [](const Json&) { return std::vector<std::string>{}; };
  // The text is padded with spaces so the test can show that the parser receives it untrimmed
  // while rule_text is trimmed.
  RuleHelperResult r = _local_rule_analysis("  规则  ", &scope, parser, accept);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(*seen, scope);
  EXPECT_EQ(r.rule_text, "规则");
  EXPECT_EQ(r.recognized, Json::object());
  // A local reading always comes back with needs_confirmation set and an empty recognized object.
  EXPECT_TRUE(r.needs_confirmation);
  EXPECT_EQ(r.parsed_rule["name"], "  规则  ");
  EXPECT_EQ(r.parser_notes, std::vector<std::string>{"note"});
  EXPECT_EQ(r.parser_recognized, std::vector<std::string>{"frag"});
  // A second call with no scope must hand the parser nullptr, overwriting the pointer recorded by
  // the first call.
  _local_rule_analysis("a", nullptr, parser, accept);
  EXPECT_EQ(seen, nullptr);
}

TEST(HeadlessAnalysisError, WarningsFirstThenUnrecognised) {
  RuleHelperResult r;
  r.needs_confirmation = true;
  // Needing confirmation alone is not an error for headless use.
  EXPECT_FALSE(headless_analysis_error(r));
  r.unrecognized = {"u1", "u2"};
  auto only_unrecognised = headless_analysis_error(r);
  ASSERT_TRUE(only_unrecognised);
  EXPECT_EQ(only_unrecognised->first, "AI_PARSE_FAILED");
  // Unrecognised fragments give AI_PARSE_FAILED, with the fragments joined after a fixed prefix.
  EXPECT_EQ(only_unrecognised->second, "仍有未识别内容：u1；u2");
  r.warnings = {"w1", "w2", "w3", "w4", "w5", "w6"};
  auto warned = headless_analysis_error(r);
  ASSERT_TRUE(warned);
  // Once warnings exist they replace the unrecognised text, capped at five of the six. The
  // fallback reason follows the same precedence.
  EXPECT_EQ(warned->second, "w1；w2；w3；w4；w5");
  EXPECT_EQ(_smart_result_fallback_reason(r), "PRIMARY_WARNINGS");
  r.warnings.clear();
  EXPECT_EQ(_smart_result_fallback_reason(r), "PRIMARY_UNRECOGNIZED");
}

// A RuleSyncError and the three codes for validation, timeout and bad response count as semantic
// failures. Connectivity and auth codes and plain std exceptions do not.
TEST(SmartSemanticFailure, OnlyAnswerProblemsAllowTheLocalReading) {
  using qiv_api_auth::QivApiError;
  EXPECT_TRUE(_smart_semantic_failure(std::make_exception_ptr(RuleSyncError("x"))));
  for (const char* code : {"RULE_VALIDATION_ERROR", "RULE_HELPER_TIMEOUT", "RULE_HELPER_BAD_RESPONSE"}) {
    EXPECT_TRUE(_smart_semantic_failure(std::make_exception_ptr(QivApiError(code, "m")))) << code;
  }
  for (const char* code : {"QIV_API_UNREACHABLE", "RULE_HELPER_UNAVAILABLE", "AUTH_REQUIRED", "AUTH_EXPIRED"}) {
    EXPECT_FALSE(_smart_semantic_failure(std::make_exception_ptr(QivApiError(code, "m")))) << code;
  }
  EXPECT_FALSE(_smart_semantic_failure(std::make_exception_ptr(std::runtime_error("x"))));
}

}  // namespace
}  // namespace qiv_rule_service
