// The phone mode's pure parts: bounds, shell quoting, and the session wait's rhythm on a
// fake clock with the page actions replaced through their slots.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/adb_bridge.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/login_popup.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/session_wait.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "unit/site_bridge/fake_socket.hpp"
#include "util/clock.hpp"
#include "util/hook_slot.hpp"

namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace core = qiv_single_bet_test_v1_5;
using qiv::Json;
using qiv::ScopedHook;
using PendingEventQueue = core::PendingEventQueue;
using WebSocket = qiv::platform::WebSocket;

// Calls the bounds parser and the shell quoting directly. _wait_for_session_events runs against a
// ClockedSocket, whose idle receives advance a FakeClock, with its page probes, login submit and
// navigation click replaced through ScopedHook by lambdas that count or record times. Each
// SessionWait test gets a fresh clock and an empty site session, and both are undone in TearDown
// so the shared session never carries over. Recording fake-clock times lets the tests check the
// rhythm of answers, submits and clicks, not only their counts.
TEST(PhoneBounds, Centres) {
  struct Case {
    const char* bounds;
    std::optional<std::pair<int, int>> centre;
  };
  // The centre is each pair's integer midpoint: (100+301)/2 = 200 and (200+400)/2 = 300. The box
  // needs positive width and height, and the text must match exactly: no blanks, no signs, no
  // missing pair.
  const std::vector<Case> cases = {
      {"[100,200][301,400]", std::make_pair(200, 300)},
      {"[0,0][1,1]", std::make_pair(0, 0)},
      {"[0,0][0,0]", std::nullopt},
      {"[10,10][5,20]", std::nullopt},
      {"[10,10][20,10]", std::nullopt},
      {"[1, 2][3,4]", std::nullopt},
      {"[1,2][3,4] ", std::nullopt},
      {"[-1,2][3,4]", std::nullopt},
      {"", std::nullopt},
      {"[1,2]", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(e::_parse_bounds_center(std::string(c.bounds)), c.centre) << c.bounds;
  // The pointer overload treats a missing attribute (nullptr) as no centre.
  EXPECT_EQ(e::_parse_bounds_center(static_cast<const std::string*>(nullptr)), std::nullopt);
}

TEST(PhoneShell, UrlIsOneQuotedWord) {
  EXPECT_EQ(e::phone_shell_word("https://qiv-site.test/"), "'https://qiv-site.test/'");
  // A single quote inside is closed, escaped and reopened as '\''. $(x), & and ; stay as written,
  // since the shell expands nothing inside single quotes.
  EXPECT_EQ(e::phone_shell_word("https://h/?a=1&b=$(x);c'd"), "'https://h/?a=1&b=$(x);c'\\''d'");
}

// A socket whose every receive waits its 0.5 s on the fake clock.
class ClockedSocket : public qiv::test::FakeSocket {
 public:
  explicit ClockedSocket(qiv::FakeClock& clock) : clock_(clock) {}
  std::string receive_text() override {
    // Only an empty queue costs time, so queued messages are read without moving the clock and
    // each idle receive is one 0.5 s step.
    if (incoming.empty()) clock_.advance(std::chrono::milliseconds(500));
    return FakeSocket::receive_text();
  }

 private:
  qiv::FakeClock& clock_;
};

class SessionWait : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new clock per test, so recorded times in one test never depend on another.
    clock_ = std::make_shared<qiv::FakeClock>();
    previous_ = qiv::set_default_clock(clock_);
    core::clear_site_session();
  }
  void TearDown() override {
    qiv::set_default_clock(previous_);
    core::clear_site_session();
  }
  double seconds() const {
    return std::chrono::duration<double>(clock_->monotonic().time_since_epoch()).count();
  }

  std::shared_ptr<qiv::FakeClock> clock_;
  std::shared_ptr<qiv::Clock> previous_;
};

TEST_F(SessionWait, StayingPopupIsAnsweredAtMostTwelveTimesOneSecondApart) {
  ClockedSocket ws(*clock_);
  PendingEventQueue pending;
  std::vector<double> answered;
  int logins = 0, navs = 0;
  // The probe always passes and answering always reports false. The test expects answers at least
  // 1 s apart, capped at 12, the first at least 0.5 s in, no navigation, and login tries
  // continuing until the 30 s run out.
  ScopedHook<e::PageProbeFn> probe(e::_exact_qiv_no_popup_visible(), [](WebSocket&, PendingEventQueue*) { return true; });
  ScopedHook<e::PageProbeFn> answer(e::_handle_login_popup(), [&](WebSocket&, PendingEventQueue*) {
    answered.push_back(seconds());
    return false;
  });
  ScopedHook<e::PageProbeFn> on_site(e::_page_is_qiv(), [](WebSocket&, PendingEventQueue*) { return true; });
  ScopedHook<e::TrySubmitLoginFn> login(e::_try_submit_login(), [&](WebSocket&, PendingEventQueue*) {
    ++logins;
    return Json::object();
  });
  ScopedHook<e::ClickNavFn> nav(e::_click_nav_exact(), [&](WebSocket&, PendingEventQueue*, const std::vector<std::string>&) {
    ++navs;
    return false;
  });
  const double start = seconds();
  EXPECT_FALSE(e::_wait_for_session_events(ws, &pending, 30));
  ASSERT_EQ(answered.size(), 12u);
  EXPECT_GE(answered.front() - start, 0.5);
  // Gaps are checked between consecutive answers, so each one must reach 1 s on the fake clock.
  for (std::size_t i = 1; i < answered.size(); ++i) EXPECT_GE(answered[i] - answered[i - 1], 1.0) << i;
  EXPECT_EQ(navs, 0) << "no navigation while the pop-up shows";
  EXPECT_GT(logins, 20) << "a login page that is not ready is tried each second";
  EXPECT_GE(seconds() - start, 30.0);
}

TEST_F(SessionWait, CompleteSessionReturnsAtOnce) {
  // uid, ver and url are filled, enough for the wait to return true before touching any hook or
  // the socket.
  core::set_site_session({"u1", "v1", "", "https://qiv-site.test/transform.php?ver=v1"});
  ClockedSocket ws(*clock_);
  PendingEventQueue pending;
  int calls = 0;
  ScopedHook<e::TrySubmitLoginFn> login(e::_try_submit_login(), [&](WebSocket&, PendingEventQueue*) {
    ++calls;
    return Json::object();
  });
  ScopedHook<e::PageProbeFn> probe(e::_exact_qiv_no_popup_visible(), [&](WebSocket&, PendingEventQueue*) {
    ++calls;
    return false;
  });
  EXPECT_TRUE(e::_wait_for_session_events(ws, &pending, 30));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ws.receives, 0);
}

TEST_F(SessionWait, OneSubmitExtendsTheWaitAndDelaysTheNavigation) {
  ClockedSocket ws(*clock_);
  PendingEventQueue pending;
  std::vector<double> submits, navigations;
  ScopedHook<e::PageProbeFn> probe(e::_exact_qiv_no_popup_visible(), [](WebSocket&, PendingEventQueue*) { return false; });
  ScopedHook<e::PageProbeFn> on_site(e::_page_is_qiv(), [](WebSocket&, PendingEventQueue*) { return true; });
  ScopedHook<e::TrySubmitLoginFn> login(e::_try_submit_login(), [&](WebSocket&, PendingEventQueue*) {
    submits.push_back(seconds());
    return Json{{"submitted", true}, {"source", "saved"}};
  });
  ScopedHook<e::ClickNavFn> nav(e::_click_nav_exact(), [&](WebSocket&, PendingEventQueue*, const std::vector<std::string>&) {
    navigations.push_back(seconds());
    return false;
  });
  const double start = seconds();
  // The limit is 5 s, yet one submitted login keeps the wait open at least 25 s past the submit,
  // and the menu clicks come at least 4 s after it.
  EXPECT_FALSE(e::_wait_for_session_events(ws, &pending, 5));
  ASSERT_EQ(submits.size(), 1u);
  ASSERT_EQ(navigations.size(), 2u) << "足球 and 滚球, once";
  EXPECT_GE(navigations[0] - submits[0], 4.0);
  EXPECT_GE(seconds() - submits[0], 25.0);
  EXPECT_GE(seconds() - start, 26.0);
}

TEST_F(SessionWait, OffSitePageGetsNoLoginAndNoNavigation) {
  ClockedSocket ws(*clock_);
  PendingEventQueue pending;
  int logins = 0, navs = 0;
  ScopedHook<e::PageProbeFn> probe(e::_exact_qiv_no_popup_visible(), [](WebSocket&, PendingEventQueue*) { return false; });
  ScopedHook<e::PageProbeFn> off_site(e::_page_is_qiv(), [](WebSocket&, PendingEventQueue*) { return false; });
  ScopedHook<e::TrySubmitLoginFn> login(e::_try_submit_login(), [&](WebSocket&, PendingEventQueue*) {
    ++logins;
    return Json{{"submitted", true}};
  });
  ScopedHook<e::ClickNavFn> nav(e::_click_nav_exact(), [&](WebSocket&, PendingEventQueue*, const std::vector<std::string>&) {
    ++navs;
    return true;
  });
  EXPECT_FALSE(e::_wait_for_session_events(ws, &pending, 10));
  EXPECT_EQ(logins, 0);
  EXPECT_EQ(navs, 0);
}

TEST_F(SessionWait, LearnsFromQueuedAndReceivedRequestsOnly) {
  ClockedSocket ws(*clock_);
  PendingEventQueue pending;
  ScopedHook<e::PageProbeFn> probe(e::_exact_qiv_no_popup_visible(), [](WebSocket&, PendingEventQueue*) { return false; });
  ScopedHook<e::PageProbeFn> off_site(e::_page_is_qiv(), [](WebSocket&, PendingEventQueue*) { return false; });
  const std::string host = core::target_host();
  // A queued event without params is skipped without raising.
  pending.push_back(Json{{"method", "Network.requestWillBeSent"}});  // no params: learns nothing, no failure
  // A response event is not a request, so it teaches nothing.
  ws.incoming.push_back(R"({"method":"Network.responseReceived","params":{}})");
  // The target host appears only in the query of a mirror host, so this request's uid and ver are
  // ignored.
  ws.incoming.push_back(Json{{"method", "Network.requestWillBeSent"},
                             {"params", {{"request", {{"url", "https://mirror." + host + "/x?u=" + host + "/transform.php"},
                                                      {"postData", "uid=bad&ver=bad"}}}}}}
                            .dump());
  // The exact host's transform.php request supplies u9 and v9 from the post body, which completes
  // the session and ends the wait with true.
  ws.incoming.push_back(Json{{"method", "Network.requestWillBeSent"},
                             {"params", {{"request", {{"url", "https://" + host + "/transform.php?ver=v9"},
                                                      {"postData", "uid=u9&ver=v9&p=get_game_list"}}}}}}
                            .dump());
  EXPECT_TRUE(e::_wait_for_session_events(ws, &pending, 30));
  const core::SiteSession s = core::site_session();
  EXPECT_EQ(s.session_uid, "u9");
  EXPECT_EQ(s.session_ver, "v9");
}

TEST_F(SessionWait, MessageThatIsNotAnObjectEndsTheWait) {
  ClockedSocket ws(*clock_);
  PendingEventQueue pending;
  ScopedHook<e::PageProbeFn> probe(e::_exact_qiv_no_popup_visible(), [](WebSocket&, PendingEventQueue*) { return false; });
  ScopedHook<e::PageProbeFn> off_site(e::_page_is_qiv(), [](WebSocket&, PendingEventQueue*) { return false; });
  // An array is valid JSON but not an object, and it ends the wait with runtime_error.
  ws.incoming.push_back("[1,2]");
  EXPECT_THROW(e::_wait_for_session_events(ws, &pending, 30), std::runtime_error);
  // A broken socket's connection error passes through with its own type.
  ws.broken = true;
  EXPECT_THROW(e::_wait_for_session_events(ws, &pending, 30), qiv::platform::WebSocketConnectionError);
}

}  // namespace
