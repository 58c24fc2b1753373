// How page_fetch sorts the outcomes of its evaluation, with the CDP call replaced
// (the real path runs against Chromium in the e2e tests).
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <system_error>
#include <type_traits>

#include "fake_socket.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "util/text.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

using qiv::Json;

// The address the fixture stores as the learned session URL; the success test expects it to
// appear, quoted, inside the evaluated script.
const std::string kUrl = "https://qiv-site.test/transform.php?ver=v1";
const std::string kBody = "uid=u1&ver=v1&p=get_game_list";

// Wraps a value in the shape of a Runtime.evaluate reply (result.type "object" plus result.value),
// which is where page_fetch looks for the script's status, text and error fields.
Json script_value(const Json& value) { return Json{{"result", {{"type", "object"}, {"value", value}}}}; }

// Replaces cdp_call for one test: feeds `events` to the observer, then returns
// `result` or throws through `fail`.
struct FakeEvaluate {
  // Network events handed to the observer, in order, before the call returns or throws, so
  // page_fetch has collected its evidence by the time it sorts the outcome.
  std::vector<Json> events;
  Json result;
  // When set, called after the events have been delivered, so a thrown failure still carries the
  // network diagnostics.
  std::function<void()> fail;
  // Stays at -1 while the fake has not been called; the session test relies on this to prove the
  // page was never asked.
  double seen_timeout = -1;
  Json seen_params;

  // The hook replaces the cdp_call slot only while the returned object lives. The lambda captures
  // this, so the FakeEvaluate must outlive the hook.
  qiv::ScopedHook<CdpCallFn> install() {
    return qiv::ScopedHook<CdpCallFn>(cdp_call_slot(), [this](auto&, const std::string& method, const Json& params,
                                                              auto*, double timeout, const EventObserver& observer) {
      EXPECT_EQ(method, "Runtime.evaluate");
      seen_timeout = timeout;
      seen_params = params;
      for (auto& e : events) observer(e);
      if (fail) fail();
      return result;
    });
  }
};

// SetUp stores a complete session so that reads and orders both go out. TearDown clears it so the
// global session does not leak into later tests.
class PageFetchSorting : public ::testing::Test {
 protected:
  void SetUp() override { set_site_session({"u1", "v1", "", kUrl}); }
  void TearDown() override { clear_site_session(); }

  // Runs page_fetch and returns (printed output, raised failure or nothing).
  template <class Error>
  Error expect_failure(FakeEvaluate& fake, std::string* printed, double timeout = 20) {
    auto hook = fake.install();
    qiv::test::FakeSocket ws;
    ::testing::internal::CaptureStdout();
    try {
      page_fetch(ws, nullptr, kBody, timeout);
    } catch (const Error& e) {
      *printed = ::testing::internal::GetCapturedStdout();
      return e;
    } catch (...) {
      *printed = ::testing::internal::GetCapturedStdout();
      throw;
    }
    *printed = ::testing::internal::GetCapturedStdout();
    // Reached only when page_fetch returned normally, which these tests treat as an error.
    throw std::logic_error("no failure");
  }
};

// The printed text must be exactly one diagnostic line with this classification.
void expect_one_line(const std::string& printed, const std::string& classification) {
  // rfind with position 0 is a starts-with check.
  EXPECT_EQ(printed.rfind("[数据读取] 时间=", 0), 0u) << printed;
  // Exactly one newline means exactly one printed line.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
  // The classification must sit between the full-width separators, so a longer word that merely
  // starts with it does not match.
  EXPECT_NE(printed.find("；fetch分类=" + classification + "；"), std::string::npos) << printed;
}

TEST_F(PageFetchSorting, SuccessReturnsTheTextAndPrintsNothing) {
  FakeEvaluate fake;
  // Status 200 with empty text still counts as success and yields "".
  fake.result = script_value({{"status", 200}, {"text", ""}});
  auto hook = fake.install();
  qiv::test::FakeSocket ws;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(page_fetch(ws, nullptr, kBody, 12), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // 12 was passed in, yet the CDP call saw 20, so the caller's timeout is raised to that floor.
  // The 30 passed below is above the floor and arrives unchanged.
  EXPECT_EQ(fake.seen_timeout, 20);  // never below the CDP floor
  EXPECT_EQ(fake.seen_params["awaitPromise"], true);
  EXPECT_EQ(fake.seen_params["returnByValue"], true);
  const std::string script = fake.seen_params["expression"];
  EXPECT_NE(script.find("\"" + kUrl + "\""), std::string::npos);
  EXPECT_NE(script.find("\"" + kBody + "\""), std::string::npos);
  // The in-page fetch limit embedded in the script is 15000, whatever timeout the caller passes.
  EXPECT_NE(script.find("15000"), std::string::npos);

  fake.result = script_value({{"status", 200}, {"text", "<xml/>"}});
  EXPECT_EQ(page_fetch(ws, nullptr, kBody, 30), "<xml/>");
  EXPECT_EQ(fake.seen_timeout, 30);
}

TEST_F(PageFetchSorting, HttpErrorCarriesTheStatusAndTheNetworkEvidence) {
  FakeEvaluate fake;
  Json will = {{"method", "Network.requestWillBeSent"},
               {"params", {{"requestId", "R1"}, {"request", {{"url", kUrl}, {"postData", kBody}}}}}};
  // R0 has the same URL as the fetch but a different postData. It must not be matched, so its 200
  // response is ignored.
  fake.events = {
      {{"method", "Network.requestWillBeSent"},  // another request of the page: not ours
       {"params", {{"requestId", "R0"}, {"request", {{"url", kUrl}, {"postData", "uid=u1&p=mem_online"}}}}}},
      will,
      {{"method", "Network.responseReceived"}, {"params", {{"requestId", "R0"}, {"response", {{"status", 200}}}}}},
      {{"method", "Network.responseReceived"}, {"params", {{"requestId", "R1"}, {"response", {{"status", 502}}}}}},
      {{"method", "Network.loadingFinished"}, {"params", {{"requestId", "R1"}}}},
  };
  // The matched network event reports 502, but the expected httpStatus and message use the
  // script's 500.
  fake.result = script_value({{"status", 500}, {"text", "oops"}});
  std::string printed;
  auto e = expect_failure<PageFetchHTTPError>(fake, &printed);
  EXPECT_STREQ(e.what(), "HTTP 500");
  EXPECT_STREQ(e.classification(), "HTTP_ERROR");
  // The diagnostic always has these eight keys in this order. Absent texts are null and absent
  // flags are false.
  EXPECT_EQ(e.diagnostic(), (Json{{"requestWillBeSent", true}, {"responseReceived", true}, {"httpStatus", 500},
                                  {"loadingFinished", true}, {"loadingFailed", false}, {"loadingFailedError", nullptr},
                                  {"blockedReason", nullptr}, {"corsErrorStatus", false}}));
  expect_one_line(printed, "HTTP_ERROR");
  // In the printed line, booleans become YES/NO and null values become "-".
  EXPECT_NE(printed.find("；requestWillBeSent=YES；responseReceived=YES；HTTP=500；loadingFailed=NO；errorText=-；"
                         "blockedReason=-；CORS=NO\n"),
            std::string::npos)
      << printed;
  // Only the body's uid holds "u1", so this shows that the request body is not echoed into the
  // line.
  EXPECT_EQ(printed.find("u1"), std::string::npos);  // never a session value
}

TEST_F(PageFetchSorting, ScriptReportedFailures) {
  struct Case {
    Json value;
    std::string printed_class, message;
    bool timeout;
  } cases[] = {
      {{{"status", 0}, {"errorKind", "FETCH_TIMEOUT"}, {"error", "AbortError: signal is aborted"}, {"text", ""}},
       "FETCH_TIMEOUT", "页面fetch超时（15秒）", true},
      {{{"status", 0}, {"errorKind", "FETCH_REJECTED"}, {"error", "TypeError: Failed to fetch"}, {"text", ""}},
       "FETCH_REJECTED", "TypeError: Failed to fetch", false},
      {{{"status", 0}, {"errorKind", ""}, {"error", "boom"}}, "FETCH_REJECTED", "boom", false},
      {{{"status", 0}, {"errorKind", "ODD_KIND"}, {"error", "odd"}}, "ODD_KIND", "odd", false},
  };
  for (const auto& c : cases) {
    FakeEvaluate fake;
    fake.result = script_value(c.value);
    std::string printed;
    if (c.timeout) {
      auto e = expect_failure<PageFetchTimeout>(fake, &printed);
      EXPECT_EQ(e.what(), c.message);
      EXPECT_STREQ(e.classification(), "FETCH_TIMEOUT");
    } else {
      auto e = expect_failure<PageFetchRejected>(fake, &printed);
      EXPECT_EQ(e.what(), c.message);
      EXPECT_STREQ(e.classification(), "FETCH_REJECTED");
    }
    expect_one_line(printed, c.printed_class);
  }
}

TEST_F(PageFetchSorting, LoadingFailureEvidenceIsCut) {
  FakeEvaluate fake;
  // A numeric requestId (7) is matched the same way as a string one.
  fake.events = {{{"method", "Network.requestWillBeSent"},
                  {"params", {{"requestId", 7}, {"request", {{"url", kUrl}, {"postData", kBody}}}}}},
                 {{"method", "Network.loadingFailed"},
                  {"params", {{"requestId", 7}, {"errorText", std::string(150, 'e')},
                              {"blockedReason", std::string(90, 'b')}, {"corsErrorStatus", {{"corsError", "X"}}}}}}};
  fake.result = script_value({{"status", 0}, {"errorKind", "FETCH_REJECTED"}, {"error", "TypeError"}});
  std::string printed;
  auto e = expect_failure<PageFetchRejected>(fake, &printed);
  // The diagnostic keeps the full 150-character errorText. The printed line cuts it to 100
  // characters and blockedReason from 90 to 80, and an object-valued corsErrorStatus prints as
  // CORS=YES.
  EXPECT_EQ(e.diagnostic()["loadingFailedError"], std::string(150, 'e'));
  EXPECT_NE(printed.find("；errorText=" + std::string(100, 'e') + "；blockedReason=" + std::string(80, 'b') +
                         "；CORS=YES"),
            std::string::npos)
      << printed;
}

TEST_F(PageFetchSorting, TheLastMatchingRequestEventIsTakenForTheFetch) {
  auto will = [](const char* id) {
    return Json{{"method", "Network.requestWillBeSent"},
                {"params", {{"requestId", id}, {"request", {{"url", kUrl}, {"postData", kBody}}}}}};
  };
  FakeEvaluate fake;
  // P1 and P2 both match the fetch's URL and body, and the later one, P2, is taken. P1's
  // loadingFailed is therefore not attributed to the fetch, while P2's responseReceived is.
  fake.events = {will("P1"), will("P2"),
                 {{"method", "Network.loadingFailed"}, {"params", {{"requestId", "P1"}, {"errorText", "x"}}}},
                 {{"method", "Network.responseReceived"}, {"params", {{"requestId", "P2"}, {"response", {{"status", 503}}}}}}};
  fake.result = script_value({{"status", 503}, {"text", ""}});
  std::string printed;
  auto e = expect_failure<PageFetchHTTPError>(fake, &printed);
  EXPECT_EQ(e.diagnostic()["responseReceived"], true);
  EXPECT_EQ(e.diagnostic()["loadingFailed"], false);  // that was the page's own request
}

// With no session learned, the read is still sent, using an empty fetch address, and the default
// timeout applies.
TEST_F(PageFetchSorting, AnUnlearnedAddressIsNotChecked) {
  clear_site_session();
  FakeEvaluate fake;
  fake.result = script_value({{"status", 200}, {"text", "page itself"}});
  auto hook = fake.install();
  qiv::test::FakeSocket ws;
  EXPECT_EQ(page_fetch(ws, nullptr, kBody), "page itself");
  EXPECT_NE(fake.seen_params["expression"].get<std::string>().find("fetch(\"\", {"), std::string::npos);
}

TEST_F(PageFetchSorting, FailuresOfTheCdpCall) {
  {
    FakeEvaluate fake;
    // A CdpTimeout becomes PageFetchCDPTimeout: the original message gets a suffix, the original
    // exception is kept as cause(), and the result is a qiv::TimeoutError but not a
    // std::runtime_error.
    fake.fail = [] { throw CdpTimeout("CDP 调用超时：Runtime.evaluate"); };
    std::string printed;
    auto e = expect_failure<PageFetchCDPTimeout>(fake, &printed);
    EXPECT_STREQ(e.what(), "CDP 调用超时：Runtime.evaluate（页面数据读取）");
    EXPECT_STREQ(e.classification(), "CDP_TIMEOUT");
    EXPECT_NE(dynamic_cast<const qiv::TimeoutError*>(&e), nullptr);
    static_assert(!std::is_base_of_v<std::runtime_error, PageFetchCDPTimeout>);
    static_assert(std::is_base_of_v<PageFetchFailure, PageFetchCDPTimeout>);
    EXPECT_TRUE(e.cause());
    expect_one_line(printed, "CDP_TIMEOUT");
  }
  {
    FakeEvaluate fake;
    // A lost WebSocket is reported by its class name rather than by its message.
    fake.fail = [] { throw qiv::platform::WebSocketConnectionError("websocket is already closed"); };
    std::string printed;
    auto e = expect_failure<PageFetchCDPConnectionError>(fake, &printed);
    EXPECT_STREQ(e.what(), "页面数据CDP连接失效：WebSocketConnectionError");
    EXPECT_STREQ(e.classification(), "CDP_CHANNEL_ERROR");
    expect_one_line(printed, "CDP_CHANNEL_ERROR");
  }
  {
    FakeEvaluate fake;
    // A system_error with ECONNRESET is reported under the name ConnectionResetError.
    fake.fail = [] { throw std::system_error(ECONNRESET, std::generic_category()); };
    std::string printed;
    auto e = expect_failure<PageFetchCDPConnectionError>(fake, &printed);
    EXPECT_STREQ(e.what(), "页面数据CDP连接失效：ConnectionResetError");
  }
  {
    FakeEvaluate fake;
    std::string long_message(200, 'm');
    // A CdpError becomes a message made of the prefix plus the error object serialized as JSON.
    // The JSON part is cut to 120 units as counted by qiv::text::length.
    fake.fail = [&] { throw CdpError(Json{{"code", -32000}, {"message", "Execution context was destroyed." + long_message}}); };
    std::string printed;
    auto e = expect_failure<PageFetchCDPConnectionError>(fake, &printed);
    std::string what = e.what();
    EXPECT_EQ(what.rfind("Runtime.evaluate数据调用失败：{\"code\":-32000", 0), 0u) << what;
    EXPECT_EQ(qiv::text::length(what), qiv::text::length("Runtime.evaluate数据调用失败：") + 120);
    EXPECT_STREQ(e.classification(), "CDP_CHANNEL_ERROR");
    // The exception's classification is CDP_CHANNEL_ERROR, while the printed line says
    // CDP_EVALUATE_ERROR.
    expect_one_line(printed, "CDP_EVALUATE_ERROR");  // the printed word differs from the class's
  }
  {
    FakeEvaluate fake;
    // A reply carrying exceptionDetails and no value becomes PageFetchInvalidResult.
    fake.result = Json{{"result", {{"type", "object"}, {"subtype", "error"}}}, {"exceptionDetails", {{"text", "x"}}}};
    std::string printed;
    auto e = expect_failure<PageFetchInvalidResult>(fake, &printed);
    EXPECT_STREQ(e.what(), "浏览器没有返回有效结果。");
    expect_one_line(printed, "CDP_INVALID_RESULT");
  }
  {  // anything else passes unchanged, with no line
    FakeEvaluate fake;
    // An unrelated exception is rethrown by expect_failure unchanged, and page_fetch prints
    // nothing for it.
    fake.fail = [] { throw std::logic_error("other"); };
    std::string printed;
    EXPECT_THROW(expect_failure<PageFetchError>(fake, &printed), std::logic_error);
    EXPECT_EQ(printed, "");
  }
}

// Errors built directly start with an empty diagnostic and no cause. classification() dispatches
// through the base reference, and the base class itself reports FETCH_REJECTED.
TEST(PageFetchErrors, FamilyAndDefaults) {
  PageFetchHTTPError e("HTTP 404");
  EXPECT_EQ(e.diagnostic(), Json::object());
  EXPECT_FALSE(e.cause());
  const PageFetchError& base = e;
  EXPECT_STREQ(base.classification(), "HTTP_ERROR");
  EXPECT_STREQ(PageFetchError("x").classification(), "FETCH_REJECTED");
  // A fresh fetch diagnostic has eight keys, and its JSON form keeps insertion order, starting
  // with requestWillBeSent.
  EXPECT_EQ(PageFetchTimeout("x", _new_fetch_diagnostic()).diagnostic().size(), 8u);
  EXPECT_EQ(_new_fetch_diagnostic().to_json().begin().key(), "requestWillBeSent");
}

// With page_fetch_slot hooked, page_fetch hands the whole call to the replacement. No session is
// set and no CDP call happens.
TEST(PageFetchSlot, IsReplaceable) {
  qiv::ScopedHook<PageFetchFn> fake(page_fetch_slot(), [](auto&, auto*, const std::string& body, double) {
    return "echo:" + body;
  });
  qiv::test::FakeSocket ws;
  EXPECT_EQ(page_fetch(ws, nullptr, "a=1"), "echo:a=1");
}

TEST(PageFetchSession, OrdersAreRefusedUnsentWhileTheSessionIsIncomplete) {
  const std::vector<SiteSession> incomplete = {
      {"", "v1", "", kUrl}, {"u1", "", "", kUrl}, {"u1", "v1", "", ""}, {}};
  for (const SiteSession& session : incomplete) {
    for (const char* p : {"FT_order_view", "FT_bet"}) {
      SCOPED_TRACE(std::string(p) + " with uid=" + session.session_uid + " ver=" + session.session_ver +
                   " url=" + session.transform_url);
      set_site_session(session);
      FakeEvaluate fake;
      fake.result = script_value(Json{{"status", 200}, {"text", "ok"}});
      auto hook = fake.install();
      qiv::test::FakeSocket ws;
      // Order bodies (p=FT_order_view or p=FT_bet) are refused with SiteSessionIncomplete before
      // the CDP call is made.
      EXPECT_THROW(page_fetch(ws, nullptr, std::string("uid=u1&p=") + p + "&gid=1", 15), SiteSessionIncomplete);
      EXPECT_EQ(fake.seen_timeout, -1);  // the page was never asked
      // Reads still go out: the session wait and its diagnostics rely on them.
      EXPECT_EQ(page_fetch(ws, nullptr, kBody, 20), "ok");
    }
  }
  // Once the session is complete, the same kind of order body goes out. This test has no fixture,
  // so it clears the session itself.
  set_site_session({"u1", "v1", "", kUrl});
  FakeEvaluate fake;
  fake.result = script_value(Json{{"status", 200}, {"text", "quote"}});
  auto hook = fake.install();
  qiv::test::FakeSocket ws;
  EXPECT_EQ(page_fetch(ws, nullptr, "uid=u1&ver=v1&p=FT_order_view", 15), "quote");
  clear_site_session();
}

}  // namespace
}  // namespace qiv_single_bet_test_v1_5
