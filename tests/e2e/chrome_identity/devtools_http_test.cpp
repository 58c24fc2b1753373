// The DevTools HTTP client against the stand-in on 127.0.0.1:9333: replies, limits,
// decoding and every kind of failure.
#include <gtest/gtest.h>

#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "standin.hpp"
#include "support/scoped_env.hpp"

namespace ci = qiv_pc_chrome_identity;

namespace qiv::test {
namespace {

// The kind of the failure of one request, or "" when it succeeded.
std::string failure_kind(const std::string& path, double timeout = 5.0) {
  // Returns "" on success or the kind() of a CdpHttpFailure; any other exception propagates out of
  // the test.
  try {
    ci::fetch_cdp_json(path, timeout);
    return "";
  } catch (const ci::CdpHttpFailure& e) {
    return e.kind();
  }
}

class DevToolsHttp : public ::testing::Test {
 protected:
  // One simulator serves the whole suite, started with no browser arguments and not under the name
  // "chromium", because only HTTP behaviour is tested.
  static void SetUpTestSuite() { standin_ = new DevToolsStandIn({}, false); }
  static void TearDownTestSuite() {
    delete standin_;
    standin_ = nullptr;
  }
  // The raw answers are cleared after each test so the next one starts from default replies.
  void TearDown() override { sim().control_post("/state", Json{{"raw", Json::object()}}); }
  SimProcess& sim() { return standin_->sim(); }
  void answer(const std::string& path, const Json& raw) { sim().control_post("/state", Json{{"raw", {{path, raw}}}}); }

  static DevToolsStandIn* standin_;
};
DevToolsStandIn* DevToolsHttp::standin_ = nullptr;

TEST_F(DevToolsHttp, ReadsTheEndpoints) {
  sim().control_post("/state", Json{{"targets", Json::array({Json{{"type", "page"}, {"id", "A"}}})}});
  EXPECT_EQ(ci::fetch_cdp_json("/json/version")["Browser"], "Chrome/156.0.8078.149");
  EXPECT_EQ(ci::fetch_cdp_json("/json/list")[0]["id"], "A");
  EXPECT_TRUE(ci::fetch_cdp_json("/json/protocol").contains("domains"));
  const Json log = sim().requests();
  EXPECT_EQ(log.back()["headers"]["Host"], "127.0.0.1:9333");
}

TEST_F(DevToolsHttp, BodyLimit) {
  // Cut at the limit, this body would still be valid JSON: it must fail all the same.
  answer("/json/list", Json{{"body", {{"head", "[1]"}, {"repeat", " "}, {"times", ci::kCdpReplyLimit + 1 - 3}}}});
  EXPECT_EQ(failure_kind("/json/list"), "JSONDecodeError");
  answer("/json/list", Json{{"body", {{"head", "[1]"}, {"repeat", " "}, {"times", ci::kCdpReplyLimit - 3}}}});
  EXPECT_EQ(ci::fetch_cdp_json("/json/list"), Json::array({1}));
}

TEST_F(DevToolsHttp, InvalidUtf8InsideStringsBecomesReplacementCharacters) {
  // With latin1 set, each of the two characters goes out as a single byte that is not valid UTF-8,
  // and each becomes one U+FFFD.
  answer("/json/version", Json{{"body", "{\"Browser\": \"Chrome/\xc3\xbf\xc3\xbe" "1\"}"}, {"latin1", true}});
  EXPECT_EQ(ci::fetch_cdp_json("/json/version")["Browser"], "Chrome/\xEF\xBF\xBD\xEF\xBF\xBD" "1");
}

TEST_F(DevToolsHttp, FailuresNameTheirKind) {
  answer("/json/version", Json{{"status", 500}, {"body", "{}"}});
  EXPECT_EQ(failure_kind("/json/version"), "HTTPError");
  // A 302 counts as an HTTPError rather than being followed.
  answer("/json/version", Json{{"status", 302}, {"body", "{}"}});
  EXPECT_EQ(failure_kind("/json/version"), "HTTPError");
  answer("/json/version", Json{{"body", "<html>"}});
  EXPECT_EQ(failure_kind("/json/version"), "JSONDecodeError");
  // Raw answers are cleared so the faults below act on the default reply.
  sim().control_post("/state", Json{{"raw", Json::object()}});

  sim().add_fault(Json{{"kind", "reset"}});
  const std::string reset = failure_kind("/json/version");
  // A reset can surface as either kind, depending on when the connection drops.
  EXPECT_TRUE(reset == "ConnectionResetError" || reset == "RemoteDisconnected") << reset;

  sim().add_fault(Json{{"kind", "hang"}, {"seconds", 3}});
  // The 3-second hang exceeds the 0.5-second time-out passed here.
  EXPECT_THROW(ci::fetch_cdp_json("/json/version", 0.5), ci::CdpHttpTimeout);  // the time-out kind
  EXPECT_EQ(failure_kind("/json/nothing"), "HTTPError");  // 404
}

TEST_F(DevToolsHttp, ProxySettingsChangeNothing) {
  ScopedEnv env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    env.set(name, "http://127.0.0.1:9");
  env.set("no_proxy", "");
  EXPECT_EQ(ci::fetch_cdp_json("/json/version")["Browser"], "Chrome/156.0.8078.149");
}

// No fixture runs here, so nothing listens on 9333.
TEST(DevToolsHttpNothingListening, ConnectionRefused) { EXPECT_EQ(failure_kind("/json/version", 2.0), "ConnectionRefusedError"); }

}  // namespace
}  // namespace qiv::test
