// Missing page-target recovery and the app-window recovery exchange on recorded
// browsers, with the control program scripted (support/app_window_standin).
#include <gtest/gtest.h>

#include <mutex>

#include "support/fake_page.hpp"
#include "qiv_pc_mobile_runner/app_window_recovery.hpp"
#include "qiv_pc_mobile_runner/browser_target_commands.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/page_connection.hpp"
#include "qiv_pc_mobile_runner/target_recovery.hpp"
#include "recovery_ground.hpp"
#include "support/error_message.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

// Every attempt at or below 1, negative ones included, waits 5 seconds; attempt 2 waits 10 and
// attempt 3 waits 30. From attempt 4 on the wait stays at 60, as attempt 100 shows.
TEST(TargetRecoveryDelay, BackOffTable) {
  const std::pair<long long, int> cases[] = {{-3, 5}, {0, 5}, {1, 5}, {2, 10}, {3, 30}, {4, 60}, {100, 60}};
  for (const auto& [attempt, seconds] : cases) EXPECT_EQ(r::_target_recovery_delay(attempt), seconds) << attempt;
}

// Every pairing of page health with window health is tried, so the road must depend on these two
// strings alone.
TEST(TargetRecoveryRoad, DecidedByTheTwoHealthsAlone) {
  using R = r::TargetRecoveryRoad;
  const char* pages[] = {"HEALTHY", "EMPTY", "STALE_MARKER", "AMBIGUOUS", "STARTUP_TRANSITION", "SOMETHING", ""};
  const char* windows[] = {"HEALTHY", "MISSING", "UNVERIFIED", "STALE_BINDING", "healthy", ""};
  for (const char* p : pages) {
    for (const char* w : windows) {
      const std::string page = p, window = w;
      // AppWindowRecovery is the fallback road. Unknown values, empty strings and other casings
      // such as "healthy" all land on it; only the exact upper-case words lead anywhere else.
      R expected = R::AppWindowRecovery;
      // Only a healthy window with an ambiguous page gives Ambiguous, and only two healthy values
      // give SafeRebind. For example, a HEALTHY page with a MISSING window still gets
      // AppWindowRecovery.
      if (window == "HEALTHY" && page == "AMBIGUOUS") expected = R::Ambiguous;
      if (window == "HEALTHY" && page == "HEALTHY") expected = R::SafeRebind;
      EXPECT_EQ(r::_target_recovery_road(page, window), expected) << page << " / " << window;
    }
  }
}

TEST(BrowserWebSocketUrl, OnlyTheLoopbackBrowserEndpointOfTheDedicatedPort) {
  const std::string refused = "Browser CDP没有返回可信的本机Browser WebSocket。";
  const char* accepted[] = {
      "ws://127.0.0.1:9333/devtools/browser/abc",
      "ws://LOCALHOST:9333/devtools/browser/abc",
      "ws://[::1]:9333/devtools/browser/abc",
      "ws://localhost:09333/devtools/browser/x?y",
  };
  // Accepted URLs come back exactly as given, so the leading zero in 09333 and the query string
  // survive. Because 09333 is accepted and 9222 is refused, the port is compared as a number.
  for (const char* url : accepted)
    EXPECT_EQ(r::_browser_websocket_url(Json{{"browser_websocket_url", url}}), url);
  const Json rejected[] = {
      "wss://127.0.0.1:9333/devtools/browser/abc",   // secure scheme
      "http://127.0.0.1:9333/devtools/browser/abc",  // not a WebSocket
      "ws://0.0.0.0:9333/devtools/browser/abc",      // any-address
      "ws://192.168.1.5:9333/devtools/browser/abc",  // LAN address
      "ws://127.0.0.2:9333/devtools/browser/abc",
      "ws://127.0.0.1:9333@evil.test:9333/devtools/browser/abc",
      "ws://127.0.0.1/devtools/browser/abc",         // no port
      "ws://127.0.0.1:9222/devtools/browser/abc",    // another port
      "ws://127.0.0.1:9333/devtools/page/abc",       // a page, not the browser
      "ws://127.0.0.1:9333/devtools/browser",        // no browser id part
      "ws://127.0.0.1:abc/devtools/browser/abc",     // port not a number
      "ws://127.0.0.1:99999/devtools/browser/abc",   // out of range
      "ws://127.0.0.1:-9333/devtools/browser/abc",
      "ws://[::1/devtools/browser/abc",              // malformed
      "", nullptr, 9333, Json::array({"ws://127.0.0.1:9333/devtools/browser/abc"}),
  };
  // Every refusal gives the same message, so the text does not say which check failed; url.dump()
  // names the failing case.
  for (const Json& url : rejected) {
    EXPECT_EQ(error_message<r::PCPageTargetRecreateFailed>(
                  [&] { r::_browser_websocket_url(Json{{"browser_websocket_url", url}}); }),
              refused)
        << url.dump();
  }
  // A missing field fails with the same message as a malformed one.
  EXPECT_EQ(error_message<r::PCPageTargetRecreateFailed>([] { r::_browser_websocket_url(Json::object()); }), refused);
}

// Fixture over RecoveryGround, whose recorded targets, windows, marker, scripted answerer and
// browser log the tests below change. Without changes, recovery finds the healthy page "A" with
// kApp as its marker window, as the first test shows.
class AppWindowRecovery : public RecoveryGround {
 protected:
  Json recover() { return r::recover_missing_page_target(); }
  // failure() returns the text of the PCPageTargetRecreateFailed that recover() must throw.
  std::string failure() {
    return error_message<r::PCPageTargetRecreateFailed>([this] { recover(); });
  }
  // caught() returns the thrown exception itself so that details() can be checked. If recover()
  // returns normally, the test is marked failed and an exception with an empty message is returned
  // so the caller can go on.
  r::PCPageTargetRecreateFailed caught() {
    try {
      recover();
    } catch (const r::PCPageTargetRecreateFailed& e) {
      return e;
    }
    ADD_FAILURE() << "no failure";
    return r::PCPageTargetRecreateFailed("");
  }
  // The page stays, its window is gone: the app-window road.
  void lose_window() { windows_->windows.erase(kApp), std::erase(windows_->order, kApp); }
  // Checks that the marker is withdrawn: it has no target_id and no window_hwnd, and
  // app_mode_verified is false. Every failing app-window path below must leave it in this state.
  void expect_marker_withdrawn() {
    const Json m = marker();
    EXPECT_FALSE(m.contains("target_id")) << m.dump();
    EXPECT_FALSE(m.contains("window_hwnd")) << m.dump();
    EXPECT_EQ(m["app_mode_verified"], false) << m.dump();
  }
};

// Both healths are HEALTHY, so the SafeRebind road is taken. It returns the existing target "A"
// with created false and writes no request or response file. A page later bound to "A" finds its
// target gate pending.
TEST_F(AppWindowRecovery, HealthyPageAndWindowAreTakenAgainWithoutAnyExchange) {
  const Json result = recover();
  EXPECT_EQ(result, (Json{{"target_id", "A"}, {"created", false}, {"pid", kPid}}));
  EXPECT_EQ(marker()["target_id"], "A");
  EXPECT_FALSE(std::filesystem::exists(ci::APP_RECOVERY_REQUEST_PATH()));
  EXPECT_FALSE(std::filesystem::exists(ci::APP_RECOVERY_RESPONSE_PATH()));
  auto ws = fake_page();
  r::_bind_page_target_generation(*ws, "A");
  EXPECT_TRUE(r::_target_gate_pending_for(ws.get()));
  // Exactly one identity check is asked for. It needs the marker but no window, and it names no
  // expected pid.
  ASSERT_EQ(demands_.size(), 1u);
  EXPECT_TRUE(demands_[0].require_marker);
  EXPECT_FALSE(demands_[0].require_window);
  EXPECT_FALSE(demands_[0].expected_pid);
}

// When the browser cannot be verified (refuse_), the ChromeIdentityError from the identity check
// reaches the caller unwrapped, not turned into PCPageTargetRecreateFailed.
TEST_F(AppWindowRecovery, AnUnverifiableBrowserPassesThroughAndFreesTheLock) {
  refuse_ = true;
  EXPECT_EQ(error_message<ci::ChromeIdentityError>([this] { recover(); }), "V3 专用 CDP 9333 当前没有监听进程。");
  // Taking the lock with try_to_lock shows that _PC_TARGET_RECOVERY_LOCK was released on the
  // throwing path.
  std::unique_lock<std::mutex> lock(r::_PC_TARGET_RECOVERY_LOCK(), std::try_to_lock);
  EXPECT_TRUE(lock.owns_lock());
}

TEST_F(AppWindowRecovery, ServedAnswerIsVerifiedAndTheReplacedTabsClosed) {
  lose_window();
  // Of the four targets only A and B are replaceable. about:blank and the mirror page appear in
  // old_target_ids but not in replaceable_target_ids, and they are not closed.
  targets_ = Json::array({page("A"), page("blank", "about:blank"), page("B"), page("M", "https://mirror.qiv.test/")});
  Json request_seen;
  answerer_.set_custom([&](const Json& request) {
    request_seen = request;
    return serve(request);
  });
  // The first closeTarget gets a "No target with given id found" error, and the recovery must
  // still succeed.
  browser_replies_ = {Json{{"error", {{"code", -32000}, {"message", "No target with given id found"}}}}};
  const Json result = recover();

  // The answerer records one generation for each request it reads, so this shows exactly one
  // request was written.
  ASSERT_EQ(answerer_.generations().size(), 1u);
  const long long generation = answerer_.generations()[0];
  EXPECT_EQ(request_seen["generation"], generation);
  EXPECT_EQ(request_seen["browser_pid"], kPid);
  // old_target_ids keeps the browser's target order, and requested_at is the fake wall clock in
  // whole seconds.
  EXPECT_EQ(request_seen["old_target_ids"], Json::array({"A", "blank", "B", "M"}));
  EXPECT_EQ(request_seen["replaceable_target_ids"], Json::array({"A", "B"}));
  EXPECT_EQ(request_seen["marker_target_id"], "A");
  EXPECT_EQ(request_seen["marker_window_hwnd"], kApp);
  EXPECT_EQ(request_seen["target_health"], "HEALTHY");
  EXPECT_EQ(request_seen["app_window_health"], "MISSING");
  EXPECT_EQ(request_seen["requested_at"], clock_->fake().unix_whole_seconds());
  EXPECT_EQ(request_seen["schema"], 1);

  // The result names the new target N with created true and action app-reinvoke. It carries the
  // browser pid and the same generation the request was written with.
  EXPECT_EQ(result, (Json{{"target_id", "N"}, {"created", true}, {"action", "app-reinvoke"}, {"pid", kPid},
                          {"generation", generation}, {"window_hwnd", 200}}));
  // Two closes, one socket each, the first refused by the browser: still a success.
  ASSERT_EQ(browser_log_->commands.size(), 2u);
  EXPECT_EQ(browser_log_->commands[0]["method"], "Target.closeTarget");
  EXPECT_EQ(browser_log_->commands[0]["params"], (Json{{"targetId", "A"}}));
  EXPECT_EQ(browser_log_->commands[1]["params"], (Json{{"targetId", "B"}}));
  // Each close opens and closes its own browser socket, so the counts are 2 and 2. Two 10-second
  // timeouts are recorded for each close.
  EXPECT_EQ(browser_log_->opened, 2);
  EXPECT_EQ(browser_log_->closed, 2);
  EXPECT_EQ(browser_log_->timeouts, (std::vector<double>{10, 10, 10, 10}));
  // Closes go to the browser-level endpoint taken from the identity, not to a page socket.
  EXPECT_EQ(socket_urls_[0], "ws://127.0.0.1:9333/devtools/browser/B");
  // Committed: the gate of the new target pending, this generation's files gone.
  EXPECT_FALSE(std::filesystem::exists(ci::APP_RECOVERY_REQUEST_PATH()));
  EXPECT_FALSE(std::filesystem::exists(ci::APP_RECOVERY_RESPONSE_PATH()));
  auto ws = fake_page();
  r::_bind_page_target_generation(*ws, "N");
  EXPECT_TRUE(r::_target_gate_pending_for(ws.get()));
}

// With no answer, the wait on the fake clock runs exactly to the 25-second limit. Then recovery
// fails with the timeout message, withdraws the marker and leaves no response file.
TEST_F(AppWindowRecovery, NoAnswerIsWaitedOutFor25Seconds) {
  lose_window();
  answerer_.set_mode(RecoveryAnswer::Nothing);
  EXPECT_EQ(failure(), "APP_WINDOW_RECOVERY_FAILED：GUI未在限定时间内完成Chrome App窗口恢复。");
  EXPECT_DOUBLE_EQ(waited_seconds(), 25.0);
  expect_marker_withdrawn();
  EXPECT_FALSE(std::filesystem::exists(ci::APP_RECOVERY_RESPONSE_PATH()));
}

// An answer stamped with an older generation is never accepted. The wait still runs 25 seconds but
// stays under 25.5, so no second round starts. details() holds only the current generation, which
// the marker keeps as recovery_generation.
TEST_F(AppWindowRecovery, AnswerOfAnOlderGenerationIsWaitedOutAndTheMarkerStaysWithdrawn) {
  lose_window();
  answerer_.set_mode(RecoveryAnswer::OlderGeneration);
  const auto error = caught();
  EXPECT_STREQ(error.what(), "APP_WINDOW_RECOVERY_FAILED：GUI未在限定时间内完成Chrome App窗口恢复。");
  ASSERT_EQ(answerer_.generations().size(), 1u);
  EXPECT_EQ(error.details(), (Json{{"generation", answerer_.generations()[0]}}));
  EXPECT_GE(waited_seconds(), 25.0);
  EXPECT_LT(waited_seconds(), 25.5);
  expect_marker_withdrawn();
  EXPECT_EQ(marker()["recovery_generation"], answerer_.generations()[0]);
  // The stale answer is neither deleted nor answered; the request stays.
  EXPECT_TRUE(std::filesystem::exists(ci::APP_RECOVERY_REQUEST_PATH()));
  EXPECT_TRUE(std::filesystem::exists(ci::APP_RECOVERY_RESPONSE_PATH()));
  // No browser socket is opened, so no old tab is touched when recovery fails.
  EXPECT_EQ(browser_log_->opened, 0);
}

// Each case first withdraws the marker again, then scripts one bad answer. Each must fail with its
// own message, and no case opens a browser socket.
TEST_F(AppWindowRecovery, RefusedAnswers) {
  lose_window();
  // A 500-character error from the answer is cut to its first 200 characters after the prefix. An
  // empty error becomes "unknown".
  const std::string long_error(500, 'x');
  struct Case {
    std::function<void()> script;
    std::string message;
  } cases[] = {
      {[&] { answerer_.set_mode(RecoveryAnswer::Fail, long_error); },
       "APP_WINDOW_RECOVERY_FAILED：" + long_error.substr(0, 200)},
      {[&] { answerer_.set_mode(RecoveryAnswer::Fail, ""); }, "APP_WINDOW_RECOVERY_FAILED：unknown"},
      {[&] { answerer_.set_mode(RecoveryAnswer::OtherPid); }, "APP_WINDOW_RECOVERY_FAILED：Browser PID发生变化。"},
      {[&] {
         // An answer with no pid at all fails the same way as one with another pid.
         answerer_.set_custom([&](const Json& request) {
           Json answer = serve(request, "P" + std::to_string(targets_.size()), 300 + targets_.size());
           answer.erase("pid");
           return answer;
         });
       },
       "APP_WINDOW_RECOVERY_FAILED：Browser PID发生变化。"},
      {[&] { answerer_.set_mode(RecoveryAnswer::UncommittedMarker); },
       "APP_WINDOW_RECOVERY_FAILED：marker未形成同generation的target/HWND可信组合。"},
      {[&] {
         // The marker is rewritten with app_mode_verified as the number 1 instead of true. That
         // fails the same trusted-combination check as an uncommitted marker.
         answerer_.set_custom([&](const Json& request) {
           Json answer = serve(request, "Q" + std::to_string(targets_.size()), 400 + targets_.size());
           Json m = marker();
           m["app_mode_verified"] = 1;
           ci::_atomic_write_json(ci::IDENTITY_PATH(), m);
           return answer;
         });
       },
       "APP_WINDOW_RECOVERY_FAILED：marker未形成同generation的target/HWND可信组合。"},
      {[&] {
         // Removing the last target after serving makes the window-binding recheck fail. This
         // message has no APP_WINDOW_RECOVERY_FAILED prefix.
         answerer_.set_custom([&](const Json& request) {
           Json answer = serve(request, "G" + std::to_string(targets_.size()), 500 + targets_.size());
           targets_.erase(targets_.size() - 1);  // the new page closed before the check
           return answer;
         });
       },
       "App恢复后的窗口绑定复核失败。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // An update with an empty target id, app mode not verified and the window binding cleared.
    // Each case starts from the same withdrawn marker.
    ci::MarkerUpdate withdrawn = r::marker_target_update("");
    withdrawn.app_mode_verified = false;
    withdrawn.clear_window_binding = true;
    ci::write_identity_marker(identity(), withdrawn);
    c.script();
    EXPECT_EQ(failure(), c.message);
    EXPECT_EQ(browser_log_->opened, 0);
  }
  // Every request numbered above the one before.
  const auto generations = answerer_.generations();
  // The seven cases wrote seven requests, and their generations rise strictly even within one
  // test.
  ASSERT_EQ(generations.size(), std::size(cases));
  for (size_t i = 1; i < generations.size(); ++i) EXPECT_GT(generations[i], generations[i - 1]);
}

// A FAIL answer keeps its fields in details(): status FAIL and the generation of the request.
TEST_F(AppWindowRecovery, FailedAnswerKeepsItsDetailsAndLeavesTheMarkerWithdrawn) {
  lose_window();
  answerer_.set_mode(RecoveryAnswer::Fail, "App恢复超时：未唯一观察到新增target与App HWND。");
  const auto error = caught();
  EXPECT_EQ(error.details()["status"], "FAIL");
  EXPECT_EQ(error.details()["generation"], answerer_.generations()[0]);
  expect_marker_withdrawn();
}

// A lone about:blank page takes the app-window road, and nothing is closed because about:blank is
// not replaceable.
TEST_F(AppWindowRecovery, StartUpPageTakesTheAppWindowRoad) {
  targets_ = Json::array({page("blank", "about:blank")});
  answerer_.set_custom([&](const Json& request) { return serve(request); });
  const Json result = recover();
  EXPECT_EQ(result["action"], "app-reinvoke");
  EXPECT_EQ(result["target_id"], "N");
  EXPECT_EQ(browser_log_->opened, 0);  // about:blank is no site tab to close
}

// The generation starts at the monotonic clock in nanoseconds and never goes back. A repeat in the
// same tick adds 1, and setting the wall clock back 24 hours still adds 1. A 1-second advance
// jumps to first + 1e9. _advance_app_recovery_generation(5) gives a value one above the current
// one, because 5 is lower.
TEST(AppRecoveryGeneration, RisesAboveTheBootClockAndPastASetBackClock) {
  // Binding state is reset before and after the test, so generations and gates do not pass between
  // tests.
  r::_reset_target_binding_state();
  auto clock = std::make_shared<FakeClock>();
  auto previous = set_default_clock(clock);
  const long long boot_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock->monotonic().time_since_epoch()).count();
  const long long first = r::_next_app_recovery_generation();
  EXPECT_EQ(first, boot_ns);
  EXPECT_EQ(r::_next_app_recovery_generation(), first + 1);  // same tick
  clock->set(clock->now() - std::chrono::hours(24));          // the wall clock set back
  EXPECT_EQ(r::_next_app_recovery_generation(), first + 2);
  clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(r::_next_app_recovery_generation(), first + 1'000'000'000);
  EXPECT_EQ(r::_advance_app_recovery_generation(5), first + 1'000'000'001);
  // Restores the default clock that was replaced above, so later tests see it again.
  set_default_clock(previous);
  r::_reset_target_binding_state();
}

// _close_target_via_browser_ws is true only when success is the boolean true. An empty result, the
// string "true" or an error reply all give false. A port-9222 URL gives false without opening a
// socket: five calls, four sockets.
TEST_F(AppWindowRecovery, ClosingATargetIsTrueOnlyWhenTheBrowserConfirms) {
  const Json browser = identity();
  browser_replies_ = {Json{{"result", {{"success", true}}}}, Json{{"result", Json::object()}},
                      Json{{"result", {{"success", "true"}}}}, Json{{"error", {{"code", -1}}}}};
  EXPECT_TRUE(r::_close_target_via_browser_ws(browser, "A"));
  EXPECT_FALSE(r::_close_target_via_browser_ws(browser, "A"));
  EXPECT_FALSE(r::_close_target_via_browser_ws(browser, "A"));
  EXPECT_FALSE(r::_close_target_via_browser_ws(browser, "A"));
  EXPECT_FALSE(r::_close_target_via_browser_ws(Json{{"browser_websocket_url", "ws://127.0.0.1:9222/devtools/browser/B"}},
                                               "A"));
  EXPECT_EQ(browser_log_->opened, 4);
  EXPECT_EQ(browser_log_->closed, 4);

  // _create_target_via_browser_ws opens the site base URL with a trailing slash and returns the
  // targetId. A result without targetId and an error reply each throw their own message.
  browser_replies_ = {Json{{"result", {{"targetId", "NEW"}}}}, Json{{"result", Json::object()}},
                      Json{{"error", {{"code", -1}}}}};
  EXPECT_EQ(r::_create_target_via_browser_ws(browser), "NEW");
  EXPECT_EQ(browser_log_->commands.back()["params"], (Json{{"url", settings::site_base_url() + "/"}}));
  EXPECT_EQ(error_message<r::PCPageTargetRecreateFailed>([&] { r::_create_target_via_browser_ws(browser); }),
            "Target.createTarget未返回targetId。");
  EXPECT_EQ(error_message<r::PCPageTargetRecreateFailed>([&] { r::_create_target_via_browser_ws(browser); }),
            "Browser WebSocket Target.createTarget失败：CdpError。");
  // Every socket that was opened, including those on the throwing paths, was closed again.
  EXPECT_EQ(browser_log_->opened, browser_log_->closed);
}

}  // namespace
}  // namespace qiv::test
