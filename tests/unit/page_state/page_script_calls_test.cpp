// The two page-script calls: what they send and how they read the value.
#include <gtest/gtest.h>

#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"
#include "support/error_message.hpp"
#include "support/fake_page.hpp"
#include "util/hook_slot.hpp"

namespace qiv_pc_mobile_runner {
namespace {

using qiv::Json;
using qiv_single_bet_test_v1_5::CdpCallFn;
using qiv_single_bet_test_v1_5::EventObserver;

class PageScriptCalls : public ::testing::Test {
 protected:
  // Routes every CDP call through a fake for as long as the returned hook lives. The fake records
  // the params and timeout it was given and answers with `reply`.
  qiv::ScopedHook<CdpCallFn> answer(Json reply) {
    return qiv::ScopedHook<CdpCallFn>(
        qiv_single_bet_test_v1_5::cdp_call_slot(),
        [this, reply](auto&, const std::string&, const Json& params, auto*, double timeout, const EventObserver&) {
          params_ = params;
          timeout_ = timeout;
          return reply;
        });
  }
  // Runs the snapshot call and returns the runtime_error message it throws.
  std::string snapshot_error() {
    return qiv::test::error_message<std::runtime_error>([&] { _pc_top_page_evidence(ws_, nullptr); });
  }
  // Wraps v as an evaluation result of type object carrying a value.
  static Json value(Json v) { return Json{{"result", {{"type", "object"}, {"value", std::move(v)}}}}; }

  qiv::test::ClosableSocket ws_;
  Json params_;
  double timeout_ = 0;
};

TEST_F(PageScriptCalls, SnapshotMustBeARecord) {
  const Json record = {{"documentUrl", "https://x/"}, {"extra", 1}};
  {
    auto hook = answer(value(record));
    // The record comes back as-is, keys the code does not know included.
    EXPECT_EQ(_pc_top_page_evidence(ws_, nullptr), record);  // unchanged
  }
  // Both the six-second timeout and returnByValue belong to the call that has just ended with the
  // hook's scope.
  EXPECT_EQ(timeout_, 6);
  EXPECT_EQ(params_["returnByValue"], true);
  const std::string script = params_["expression"];
  EXPECT_NE(script.find("function qivKickAckDetails"), std::string::npos);  // the notice rule included
  EXPECT_NE(script.find("return qivTopPageEvidence();"), std::string::npos);

  // An array, a string and null are all refused, because only a record is valid evidence.
  for (const Json& wrong : {Json::array({1}), Json("x"), Json(nullptr)}) {
    auto hook = answer(value(wrong));
    EXPECT_EQ(snapshot_error(), "页面结构证据格式无效。");
  }
  // Exception details win even though the result has a type.
  auto hook = answer(Json{{"result", {{"type", "object"}}}, {"exceptionDetails", {{"text", "x"}}}});
  EXPECT_EQ(snapshot_error(), "页面脚本执行失败，登录状态为 UNKNOWN。");
}

TEST_F(PageScriptCalls, HardErrorCheckReadsOddValuesAsNoError) {
  {
    auto hook = answer(value(Json{{"hard", true}, {"category", "CAPTCHA_REQUIRED"}}));
    EXPECT_EQ(pc_hard_login_error_details(ws_, nullptr), (Json{{"hard", true}, {"category", "CAPTCHA_REQUIRED"}}));
  }
  EXPECT_EQ(timeout_, 6);
  {
    // A value that is not a record reads as no hard error rather than failing.
    auto hook = answer(value(Json("PASSWORD_ERROR")));
    EXPECT_EQ(pc_hard_login_error_details(ws_, nullptr), (Json{{"hard", false}, {"category", nullptr}}));
  }
  // A result with no value is refused with its own message.
  auto hook = answer(Json{{"result", {{"type", "undefined"}}}});
  EXPECT_EQ(qiv::test::error_message<std::runtime_error>([&] { pc_hard_login_error_details(ws_, nullptr); }),
            "页面没有返回可序列化结果，登录状态为 UNKNOWN。");
}

}  // namespace
}  // namespace qiv_pc_mobile_runner
