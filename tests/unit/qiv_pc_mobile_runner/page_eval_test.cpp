// The site-address test and the fail-loud page script evaluation.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "support/fake_page.hpp"
#include "util/hook_slot.hpp"
#include "util/settings.hpp"

namespace qiv_pc_mobile_runner {
namespace {

using qiv::Json;
using qiv_single_bet_test_v1_5::CdpCallFn;
using qiv_single_bet_test_v1_5::CdpTimeout;
using qiv_single_bet_test_v1_5::EventObserver;

TEST(SiteAddress, RootAndHostComparison) {
  const std::string host = qiv::settings::site_host();
  EXPECT_EQ(QIV_URL(), "https://" + host + "/");
  struct Case {
    std::string url;
    bool site;
  };
  std::string upper = host;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A match needs https and the same host, ignoring case, with any port, path, query or userinfo.
  // http, a longer host, the host only in the query, a prefix before the host, and non-URLs are
  // all rejected.
  const Case cases[] = {
      {"https://" + host + "/", true},
      {"https://" + host + ":8443/x?y=1#z", true},
      {"https://" + upper + "/path", true},
      {"https://user@" + host + "/", true},
      {"http://" + host + "/", false},
      {"https://" + host + ".evil.test/", false},
      {"https://evil.test/?h=" + host, false},
      {"https://x" + host + "/", false},
      {"", false},
      {"about:blank", false},
      {"chrome-error://chromewebdata/", false},
      {"https://", false},
      {"::::", false},
  };
  for (const Case& c : cases) EXPECT_EQ(_is_qiv_url(c.url), c.site) << c.url;
}

class PageEval : public ::testing::Test {
 protected:
  // Answers Runtime.evaluate with `reply`, remembering what was asked.
  qiv::ScopedHook<CdpCallFn> answer(Json reply) {
    return qiv::ScopedHook<CdpCallFn>(
        qiv_single_bet_test_v1_5::cdp_call_slot(),
        [this, reply](auto&, const std::string& method, const Json& params, auto*, double timeout, const EventObserver&) {
          method_ = method;
          params_ = params;
          timeout_ = timeout;
          return reply;
        });
  }
  qiv::test::ClosableSocket ws_;
  std::string method_;
  Json params_;
  double timeout_ = 0;
};

TEST_F(PageEval, ReturnsEveryKindOfValueIncludingNullAndFalse) {
  const Json values[] = {Json("text"), Json(0), Json(false), Json(nullptr), Json::array({1, 2}), Json{{"a", 1}}};
  for (const Json& v : values) {
    auto hook = answer(Json{{"result", {{"type", "x"}, {"value", v}}}});
    // result.value is returned whatever its type, including 0, false and null.
    EXPECT_EQ(_pc_eval(ws_, nullptr, "1+1"), v);
  }
  EXPECT_EQ(method_, "Runtime.evaluate");
  // The expression is sent with returnByValue true and a default timeout of 6 seconds.
  EXPECT_EQ(params_, (Json{{"expression", "1+1"}, {"returnByValue", true}}));
  EXPECT_EQ(timeout_, 6);
  auto hook = answer(Json{{"result", {{"value", 1}}}});
  // An explicit timeout is passed through unchanged.
  _pc_eval(ws_, nullptr, "x", 2.5);
  EXPECT_EQ(timeout_, 2.5);
}

TEST_F(PageEval, ScriptFailureOrMissingValueIsAnErrorNamingUnknown) {
  struct Case {
    Json reply;
    std::string message;
  };
  const std::string thrown = "页面脚本执行失败，登录状态为 UNKNOWN。";
  const std::string no_value = "页面没有返回可序列化结果，登录状态为 UNKNOWN。";
  // exceptionDetails fails even when a value came back. A missing result, a result that is not an
  // object, or a missing value all give the no-value message.
  const Case cases[] = {
      {Json{{"result", {{"type", "object"}, {"value", 1}}}, {"exceptionDetails", {{"text", "Uncaught"}}}}, thrown},
      {Json{{"result", {{"type", "undefined"}}}}, no_value},
      {Json::object(), no_value},
      {Json{{"result", "value"}}, no_value},
      {Json{{"result", Json::array({1})}}, no_value},
  };
  for (const Case& c : cases) {
    auto hook = answer(c.reply);
    try {
      _pc_eval(ws_, nullptr, "x");
      ADD_FAILURE() << c.reply.dump();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.message) << c.reply.dump();
    }
  }
}

// ClosableSocket never answers, and with no hook the real call times out at 0 seconds. The
// CdpTimeout passes through instead of being turned into a page-script message.
TEST_F(PageEval, ChannelErrorsPassUnchanged) {
  // No fake: the real call on a socket that never answers times out.
  EXPECT_THROW(_pc_eval(ws_, nullptr, "x", 0), CdpTimeout);
}

}  // namespace
}  // namespace qiv_pc_mobile_runner
