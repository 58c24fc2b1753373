// The window's half of the app-window recovery exchange and the periodic embed check,
// on a browser of fakes: its identity (pages and marker) through the validation slot,
// its windows through the window facility, its re-invocation through the window's
// recovery operations, a fake clock, and a stand-in for the runner.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app_fixture.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_control/embedded_browser/app_recovery_exchange.hpp"
#include "qiv_pc_control/embedded_browser/app_recovery_probe.hpp"
#include "qiv_pc_control/embedded_browser/embed_check.hpp"
#include "support/error_message.hpp"
#include "support/fake_window_api.hpp"
#include "util/hook_slot.hpp"
#include "util/settings.hpp"
#include "util/text.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"

namespace qiv_pc_control::test {
namespace {
namespace ci = qiv_pc_chrome_identity;
namespace fs = std::filesystem;
using qiv::Json;

// Fixed ids: the browser's pid, the host window, the app window that exists before recovery, and
// the window the re-invocation opens.
constexpr long long BROWSER = 555;
constexpr long long HOST = 900;
constexpr long long OLD_WINDOW = 70;
constexpr long long NEW_WINDOW = 71;

// poll reports exit code 0 once ended is set and nothing before, so a test can end the runner at
// any point; ended is atomic because it is set while worker threads are running.
class StubRunner : public RunnerProcess {
 public:
  std::atomic<bool> ended{false};
  long long pid() const override { return 4242; }
  std::optional<int> poll() override { return ended ? std::optional<int>(0) : std::nullopt; }
};

Json page(const std::string& id, const std::string& url) {
  // A page target shaped like a DevTools entry, with a debugger URL on port 9333.
  return Json{{"id", id}, {"type", "page"}, {"url", url}, {"webSocketDebuggerUrl", "ws://127.0.0.1:9333/devtools/page/" + id}};
}

// The dedicated browser as the checks see it. Guarded: the probe reads it on its
// worker thread while the re-invocation (on that thread too) changes it.
struct FakeBrowser {
  std::mutex mutex;
  Json targets = Json::array();
  std::optional<std::string> failure;  // every validation fails with this message

  // Checks run in this order: a set failure overrides everything; a demanded pid other than 555
  // throws a mismatch naming that pid; when a marker is required, its pid must be 555. The marker
  // is read from disk on each call, so rewriting it affects the next validation.
  Json identity(const ci::BrowserDemand& demand) {
    std::lock_guard<std::mutex> lock(mutex);
    if (failure) throw ci::ChromeIdentityError(*failure);
    if (demand.expected_pid && *demand.expected_pid != BROWSER)
      throw ci::ChromeIdentityError("V3 启动的 Chrome PID " + std::to_string(*demand.expected_pid) + " 与 9333 监听 PID 555 不一致。");
    const Json marker = ci::read_identity_marker().value_or(Json::object());
    if (demand.require_marker && ci::whole_number_field_or_zero(marker, "pid") != BROWSER)
      throw ci::ChromeIdentityError("9333 虽由符合参数的 Chrome 监听，但没有当前 V3 控制中心的身份记录。");
    return Json{{"pid", BROWSER}, {"process", Json::object()}, {"browser", "Chrome/1"}, {"targets", targets},
                {"marker", marker}};
  }
  void add_page(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex);
    // The URL uses the site host, so the page counts as a site page.
    targets.push_back(page(id, "https://" + qiv::settings::site_host() + "/"));
  }
};

class AppRecoveryTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    windows_->windows[HOST] = {.cls = "", .width = 418, .height = 681};
    // The old window belongs to the browser's pid and exists before any request, so request()
    // lists it in old_hwnds.
    windows_->add_top(OLD_WINDOW, {.pid = BROWSER});
    browser_.add_page("old-page");
    // A marker with pid 555 satisfies any demand that requires one.
    ci::write_identity_marker(Json{{"pid", BROWSER}, {"browser", "Chrome/1"}});
  }

  // Sets the browser state directly instead of starting a browser; the fake clock lets a 15-second
  // timeout pass without waiting, and reinvoke records its arguments and runs on_reinvoke_ instead
  // of launching anything.
  App& recovery_app() {
    App& app = make_app();
    app.host_hwnd = HOST;
    app.chrome_pid = BROWSER;
    app.auto_proc = runner_;
    app.app_recovery_ops.clock = clock_;
    app.app_recovery_ops.reinvoke = [this](const std::vector<std::string>& args, const fs::path&,
                                           const std::map<std::string, std::string>&) {
      reinvoked_args_ = args;
      ++reinvocations_;
      on_reinvoke_();
    };
    return app;
  }
  // What the re-invocation opens: by default one app window and one site page.
  std::function<void()> on_reinvoke_ = [this] {
    // The new window is added hidden; the passing test shows it is still accepted.
    windows_->add_top(NEW_WINDOW, {.pid = BROWSER, .visible = false});
    browser_.add_page("new-page");
  };

  // requested_at is age_seconds before the fake clock: with the clock at T, an age of 59 gives
  // T-59, a negative age gives a future date, and nullopt leaves the field out.
  Json request(long long generation, std::optional<long long> age_seconds = 1) {
    Json r{{"generation", generation}, {"browser_pid", BROWSER}};
    if (age_seconds) r["requested_at"] = clock_->unix_seconds() - static_cast<double>(*age_seconds);
    r["old_target_ids"] = Json::array({"old-page"});
    r["old_hwnds"] = Json::array({OLD_WINDOW});
    return r;
  }
  static void wait_for_worker(App& app) {
    // Waits up to 2000 × 5 ms of real time and returns at once when no worker was started.
    for (int i = 0; i < 2000 && app.app_recovery_worker && !app.app_recovery_worker->finished(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Serves a written request through to its answer: one pass starts the worker, the
  // next takes its result.
  bool serve(App& app) {
    // A request that is not taken up starts no worker, so there is nothing to wait for.
    if (!process_app_window_recovery_request(app)) return false;
    wait_for_worker(app);
    process_app_window_recovery_request(app);
    return true;
  }
  std::optional<Json> response() const { return ci::read_app_recovery_response(); }
  // One embed check through to the answer of its browser validation (on a worker
  // thread, handed back to this one).
  void embed_check_pass(App& app) {
    periodic_embed_check(app);
    // embed_check_asking stays true while the validation runs on its worker; events are pumped for
    // up to 5 s so the result can be handed back to this thread.
    EXPECT_TRUE(qiv::test::process_events_until([&] { return !app.embed_check_asking; }, 5000));
  }

  qiv::test::ScopedFakeWindows windows_;
  FakeBrowser browser_;
  // Sends every dedicated-browser validation to browser_ for as long as the fixture lives.
  qiv::ScopedHook<Json(const ci::BrowserDemand&)> gate_{
      ci::validate_dedicated_browser_slot(), [this](const ci::BrowserDemand& d) { return browser_.identity(d); }};
  std::shared_ptr<qiv::FakeClock> clock_ = std::make_shared<qiv::FakeClock>();
  std::shared_ptr<StubRunner> runner_ = std::make_shared<StubRunner>();
  std::vector<std::string> reinvoked_args_;
  int reinvocations_ = 0;
};

// A probe that sees one new window and one new site page leads to: the window embedded under the
// host, the marker updated with the generation, a PASS answer and the generation recorded as
// served.
TEST_F(AppRecoveryTest, AProvenWindowIsEmbeddedCommittedAndAnsweredPass) {
  App& app = recovery_app();
  ci::write_app_recovery_request(request(7));
  ASSERT_TRUE(serve(app));

  EXPECT_EQ(reinvocations_, 1);
  ASSERT_FALSE(reinvoked_args_.empty());
  // The last re-invocation argument opens the site's base URL in app mode.
  EXPECT_EQ(reinvoked_args_.back(), "--app=" + qiv::settings::site_base_url() + "/");
  const Json expected{{"generation", 7},       {"status", "PASS"},        {"pid", BROWSER},
                      {"target_id", "new-page"}, {"window_hwnd", NEW_WINDOW}, {"host_hwnd", HOST},
                      {"pair_verified", true},   {"embed_verified", true},  {"schema", 1}};
  EXPECT_EQ(response().value_or(Json()), expected);
  EXPECT_EQ(app.chrome_hwnd, static_cast<unsigned long>(NEW_WINDOW));
  EXPECT_EQ(windows_->windows[NEW_WINDOW].parent, static_cast<qiv::platform::WindowHandle>(HOST));
  const Json marker = ci::read_identity_marker().value_or(Json());
  EXPECT_EQ(marker["app_mode_verified"], true);
  EXPECT_EQ(marker["target_id"], "new-page");
  EXPECT_EQ(marker["window_hwnd"], NEW_WINDOW);
  EXPECT_EQ(marker["recovery_generation"], 7);
  EXPECT_EQ(app.app_recovery_generation, 7);
  const std::string log = control_log();
  // The BEGIN record must come before the PASS record, and the PASS record names the new window
  // (71) and the target.
  const size_t begin = log.find("generation=7\r\nPID=555\r\nresult=BEGIN");
  const size_t pass = log.find("generation=7\r\nPID=555\r\nHWND=71\r\ntarget=new-page\r\nresult=PASS");
  EXPECT_NE(begin, std::string::npos) << log;
  EXPECT_NE(pass, std::string::npos) << log;
  EXPECT_LT(begin, pass);

  // Answered once: the same request is never served again.
  EXPECT_FALSE(process_app_window_recovery_request(app));
}

// The last served generation is 5. A request is served only if it is at most 60 s old or dated in
// the future, has a requested_at, has a generation above 5 and comes while the runner is alive: 59
// s passes, 61 s fails, 5 fails, 6 passes.
TEST_F(AppRecoveryTest, OnlyAFreshRequestOfANewGenerationFromTheRunningRunnerIsServed) {
  struct Case {
    const char* name;
    std::optional<long long> age;  // none: no requested_at
    long long generation;
    bool runner_running;
    bool served;
  } cases[] = {
      {"59 s old", 59, 8, true, true},
      {"dated in the future", -30, 8, true, true},
      {"61 s old", 61, 8, true, false},
      {"no requested_at", std::nullopt, 8, true, false},
      {"the last served generation", 1, 5, true, false},
      {"one above the last served", 1, 6, true, true},
      {"no runner", 1, 8, false, false},
  };
  for (const Case& c : cases) {
    App& app = recovery_app();
    app.app_recovery_generation = 5;
    runner_->ended = !c.runner_running;
    // Clearing the exchange files stops an earlier round's answer from looking like an answer to
    // this one.
    ci::clear_app_recovery_exchange();
    ci::write_app_recovery_request(request(c.generation, c.age));
    EXPECT_EQ(process_app_window_recovery_request(app), c.served) << c.name;
    // Served means exactly that a worker was started.
    EXPECT_EQ(app.app_recovery_worker != nullptr, c.served) << c.name;
    wait_for_worker(app);
    if (!c.served) {
      // Another pass after the wait confirms that an ignored request is not answered later either.
      process_app_window_recovery_request(app);
      EXPECT_FALSE(response()) << c.name << ": an ignored request is never answered";
    }
    app_.reset();
    delete root_.data();
  }
}

TEST_F(AppRecoveryTest, ARequestThatIsNotJsonGetsNoAnswer) {
  App& app = recovery_app();
  // The raw path of the request file is written directly so the content can be invalid JSON.
  qiv::test::write_all(qiv_app_paths::USER_DATA_DIR() / "app_window_recovery_request.json", "{generation: 9");
  EXPECT_FALSE(process_app_window_recovery_request(app));
  EXPECT_FALSE(app.app_recovery_worker);
  EXPECT_FALSE(response());
}

TEST_F(AppRecoveryTest, ARequestWithoutGenerationIsNeitherProbedNorAnswered) {
  App& app = recovery_app();
  Json r = request(1);
  r.erase("generation");
  ci::write_app_recovery_request(r);
  EXPECT_FALSE(process_app_window_recovery_request(app));
  EXPECT_FALSE(app.app_recovery_worker);
  EXPECT_FALSE(response());
  // The probe itself refuses it before invoking anything.
  const AppRecoveryProbeInput input{r, qiv::settings::site_host(), qiv::settings::site_base_url() + "/", {0, 0},
                                    app.app_recovery_ops};
  EXPECT_EQ(qiv::test::error_message<std::runtime_error>([&] { perform_app_window_recovery_probe(input); }),
            "App恢复请求缺少generation或Browser PID。");
  EXPECT_EQ(reinvocations_, 0);
}

// Every failed probe gets a FAIL answer carrying its generation, an error prefixed with its type
// and schema 1; the log records the same reason, and no window is embedded.
TEST_F(AppRecoveryTest, FailedProbesAreAnsweredFailWithTheirGeneration) {
  struct Case {
    const char* name;
    Json request_patch;
    std::function<void()> reinvoke;
    std::string error;
  } cases[] = {
      {"two new site pages", Json::object(),
       [this] {
         windows_->add_top(NEW_WINDOW, {.pid = BROWSER});
         browser_.add_page("new-1");
         browser_.add_page("new-2");
       },
       "RuntimeError: App恢复产生多个新增QIV target，状态AMBIGUOUS。"},
      {"two new windows", Json::object(),
       [this] {
         windows_->add_top(NEW_WINDOW, {.pid = BROWSER});
         windows_->add_top(NEW_WINDOW + 1, {.pid = BROWSER});
         browser_.add_page("new-1");
       },
       "RuntimeError: App恢复产生多个新增Chrome HWND，状态AMBIGUOUS。"},
      {"nothing new for 15 s (a window of another process and an old one do not count)", Json::object(),
       [this] {
         // The new window belongs to another pid, so no new window qualifies and the probe runs
         // until its timeout.
         windows_->add_top(NEW_WINDOW, {.pid = BROWSER + 1});
         browser_.add_page("new-1");
       },
       "RuntimeError: App恢复超时：未唯一观察到新增target与App HWND。"},
      {"no browser pid", Json{{"browser_pid", nullptr}}, [] {},
       "RuntimeError: App恢复请求缺少generation或Browser PID。"},
      {"another browser on the port", Json{{"browser_pid", BROWSER + 9}}, [] {},
       "ChromeIdentityError: V3 启动的 Chrome PID 564 与 9333 监听 PID 555 不一致。"},
  };
  long long generation = 10;
  for (const Case& c : cases) {
    on_reinvoke_ = c.reinvoke;
    // Each round starts from only the old window and the old page, so windows and pages from the
    // last round cannot count as new.
    windows_->order = {OLD_WINDOW};
    windows_->windows.erase(NEW_WINDOW);
    windows_->windows.erase(NEW_WINDOW + 1);
    browser_.targets = Json::array({page("old-page", "https://" + qiv::settings::site_host() + "/")});
    App& app = recovery_app();
    Json r = request(++generation);
    r.update(c.request_patch);
    ci::write_app_recovery_request(r);
    const auto started = clock_->monotonic();
    ASSERT_TRUE(serve(app)) << c.name;
    const Json expected{{"generation", generation}, {"status", "FAIL"}, {"error", c.error}, {"schema", 1}};
    EXPECT_EQ(response().value_or(Json()), expected) << c.name;
    EXPECT_NE(control_log().find("generation=" + std::to_string(generation) + "\r\nresult=FAIL\r\nreason=" + c.error),
              std::string::npos)
        << c.name;
    EXPECT_FALSE(app.chrome_hwnd) << c.name;
    // Only the timeout case waits: the fake monotonic clock must have moved at least 15 s.
    if (c.error.find("超时") != std::string::npos) {
      EXPECT_GE(clock_->monotonic() - started, std::chrono::seconds(15)) << c.name;
    }
    app_.reset();
    delete root_.data();
  }
}

TEST_F(AppRecoveryTest, AResultForAnEndedRunnerOrAReplacedRequestIsDropped) {
  // The runner ends while the probe runs: nothing is answered, the generation stays
  // unserved.
  App& app = recovery_app();
  // The runner ends after the probe finished but before its result is taken, so the result is
  // dropped as STALE_OWNER and generation 0 stays recorded.
  ci::write_app_recovery_request(request(20));
  ASSERT_TRUE(process_app_window_recovery_request(app));
  wait_for_worker(app);
  runner_->ended = true;
  EXPECT_FALSE(process_app_window_recovery_request(app));
  EXPECT_FALSE(response());
  EXPECT_EQ(app.app_recovery_generation, 0);
  EXPECT_NE(control_log().find("generation=20\r\nresult=STALE_OWNER"), std::string::npos) << control_log();

  // A newer request replaced the one being probed: the result is dropped and the newer
  // one is taken up in the same pass.
  runner_->ended = false;
  on_reinvoke_ = [] {};
  // While generation 21's result waits, request 22 replaces it; the next pass drops 21 as
  // STALE_GENERATION and starts 22 in that same pass, which is why it returns true with no answer
  // written.
  ci::write_app_recovery_request(request(21));
  ASSERT_TRUE(process_app_window_recovery_request(app));
  wait_for_worker(app);
  ci::write_app_recovery_request(request(22));
  EXPECT_TRUE(process_app_window_recovery_request(app));
  EXPECT_NE(control_log().find("generation=21\r\nresult=STALE_GENERATION"), std::string::npos) << control_log();
  EXPECT_NE(control_log().find("generation=22\r\nPID=555\r\nresult=BEGIN"), std::string::npos) << control_log();
  EXPECT_FALSE(response());
  // Lets generation 22's worker finish before TearDown destroys the App.
  wait_for_worker(app);
}

TEST_F(AppRecoveryTest, TheFinishRefusesAnOldWindowAndCutsALongFailureForTheAnswerOnly) {
  App& app = recovery_app();
  ci::write_app_recovery_request(request(30));
  // An already probed result that names the window from before the recovery is refused by the
  // finish step itself.
  const Json old_window{{"generation", 30}, {"status", "PROBED"}, {"pid", BROWSER}, {"target_id", "old-page"},
                        {"window_hwnd", OLD_WINDOW}, {"pair_verified", true}};
  EXPECT_EQ(qiv::test::error_message<std::runtime_error>([&] { finish_app_window_recovery(app, old_window); }),
            "App恢复拒绝复用恢复前的Chrome HWND。");

  // The browser fails its check after the probe with a message of 300 characters.
  on_reinvoke_ = [this] {
    windows_->add_top(NEW_WINDOW, {.pid = BROWSER});
    browser_.add_page("new-page");
  };
  ci::write_app_recovery_request(request(31));
  ASSERT_TRUE(process_app_window_recovery_request(app));
  wait_for_worker(app);
  std::string message;
  // 300 characters, mixing one-byte and multi-byte ones, so the cut is measured with text::slice.
  for (int i = 0; i < 300; ++i) message += (i % 2 ? "失" : "x");
  // The failure is set after the probe, so only the finish step's validation hits it.
  browser_.failure = message;
  process_app_window_recovery_request(app);
  const Json answer = response().value_or(Json());
  EXPECT_EQ(answer["generation"], 31);
  EXPECT_EQ(answer["status"], "FAIL");
  // The answer holds the first 240 characters, while the log keeps the full message; the
  // generation still counts as served.
  EXPECT_EQ(answer["error"], "ChromeIdentityError: " + qiv::text::slice(message, 0, 240));
  EXPECT_NE(control_log().find("reason=ChromeIdentityError: " + message), std::string::npos);
  EXPECT_EQ(app.app_recovery_generation, 31);
}

TEST_F(AppRecoveryTest, AnUnwritableAnswerIsLoggedServedOnceAndTheChecksGoOn) {
  // The real embed check is wired into the timer, so the armed timer later runs real passes that
  // also serve requests.
  parts_.periodic_embed_check = [](App& app) { periodic_embed_check(app); };
  App& app = recovery_app();
  // A folder at the answer's path makes writing the answer fail.
  fs::create_directories(qiv_app_paths::USER_DATA_DIR() / "app_window_recovery_response.json");  // a folder
  on_reinvoke_ = [] {};
  app.app_recovery_ops.timeout_seconds = 0;  // fails at once
  ci::write_app_recovery_request(request(40));
  periodic_embed_check(app);
  wait_for_worker(app);
  periodic_embed_check(app);
  EXPECT_NE(control_log().find("generation=40\r\nresult=RESPONSE_WRITE_FAILED\r\nreason=OSError"), std::string::npos)
      << control_log();
  // A request whose answer could not be written still counts as served, so later passes do not
  // probe it again.
  EXPECT_EQ(app.app_recovery_generation, 40);
  periodic_embed_check(app);
  EXPECT_EQ(reinvocations_, 1) << "a request whose answer failed is not probed again";
  // The timer's next pass stays armed.
  EXPECT_TRUE(app.scheduler().is_pending(app.embed_after_id));
  // 1600 ms is longer than the 1500 ms re-arm delay seen in the timer tests, so at least one timer
  // pass runs in this span.
  process_events_for(1600);
  EXPECT_TRUE(app.scheduler().is_pending(app.embed_after_id));
}

// A lost window is embedded again only when the marker's app_mode_verified is the JSON boolean
// true; false, the text "true" and a missing field all leave it out, with the loading cover shown
// and a reveal pending.
TEST_F(AppRecoveryTest, TheEmbedCheckEmbedsALostWindowOnlyWhenTheMarkerVouchesForIt) {
  struct Case {
    const char* name;
    Json verified;  // null: absent
    bool embedded;
  } cases[] = {
      {"verified", true, true},
      {"not verified", false, false},
      {"a true-looking text", "true", false},
      {"absent", nullptr, false},
  };
  for (const Case& c : cases) {
    ci::MarkerUpdate update;
    update.window_hwnd = OLD_WINDOW;
    update.clear_window_binding = false;
    Json marker = ci::write_identity_marker(Json{{"pid", BROWSER}, {"browser", "Chrome/1"}}, update);
    marker.erase("app_mode_verified");
    if (!c.verified.is_null()) marker["app_mode_verified"] = c.verified;
    qiv::test::write_all(ci::IDENTITY_PATH(), marker.dump());
    // Parent 0 leaves the marker's window unembedded, and chrome_hwnd 12345 names no window, so
    // the check sees the embedded window as lost.
    windows_->windows[OLD_WINDOW].parent = 0;
    windows_->order = {OLD_WINDOW};
    App& app = recovery_app();
    app.auto_proc.reset();
    app.chrome_hwnd = 12345;  // gone
    embed_check_pass(app);
    EXPECT_EQ(app.chrome_hwnd.has_value(), c.embedded) << c.name;
    EXPECT_EQ(windows_->windows[OLD_WINDOW].parent == HOST, c.embedded) << c.name;
    if (!c.embedded) {
      EXPECT_TRUE(app.chrome_reveal_pending) << c.name;
      EXPECT_TRUE(app.browser_loading_cover && !app.browser_loading_cover->isHidden()) << c.name;
    }
    app_.reset();
    delete root_.data();
  }
}

// The embed check's validation runs on a worker thread, one at a time; a window that an
// open embedded while it ran stands, and the answer embeds nothing.
TEST_F(AppRecoveryTest, TheEmbedCheckAsksTheBrowserOffTheGuiThreadOnceAtATime) {
  ci::MarkerUpdate update;
  update.window_hwnd = OLD_WINDOW;
  update.clear_window_binding = false;
  Json marker = ci::write_identity_marker(Json{{"pid", BROWSER}, {"browser", "Chrome/1"}}, update);
  marker["app_mode_verified"] = true;
  qiv::test::write_all(ci::IDENTITY_PATH(), marker.dump());
  windows_->windows[OLD_WINDOW].parent = 0;
  windows_->order = {OLD_WINDOW};
  // The hook counts validations, notes whether one ran on the GUI thread, and holds its worker
  // until release; on the GUI thread it does not wait, so a wrong thread makes the test fail
  // instead of hang.
  std::atomic<bool> release{false};
  std::atomic<int> asks{0};
  std::atomic<bool> on_gui{false};
  const std::thread::id gui = std::this_thread::get_id();
  qiv::ScopedHook<Json(const ci::BrowserDemand&)> held{
      ci::validate_dedicated_browser_slot(), [&](const ci::BrowserDemand& d) {
        ++asks;
        if (std::this_thread::get_id() == gui) on_gui = true;
        while (!release && !on_gui) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return browser_.identity(d);
      }};
  App& app = recovery_app();
  app.auto_proc.reset();
  app.chrome_hwnd = 12345;  // gone
  periodic_embed_check(app);
  EXPECT_TRUE(app.embed_check_asking);
  // The missing window is forgotten at once, before the validation answers.
  EXPECT_FALSE(app.chrome_hwnd);
  periodic_embed_check(app);  // the first validation still runs: no second one
  app.chrome_hwnd = 777;      // an open embedded its window meanwhile
  release = true;
  ASSERT_TRUE(qiv::test::process_events_until([&] { return !app.embed_check_asking; }, 5000));
  EXPECT_FALSE(on_gui);
  EXPECT_EQ(asks, 1);
  // The late answer keeps the 777 that was set meanwhile and does not reparent the old window.
  EXPECT_EQ(app.chrome_hwnd, 777u);
  EXPECT_NE(windows_->windows[OLD_WINDOW].parent, HOST);
}

// The same failure over 10 passes is logged once, while the status text shows it; a successful
// pass clears what was stored, so the next failure makes a second record.
TEST_F(AppRecoveryTest, RepeatedIdenticalEmbedFailuresAreRecordedOnce) {
  App& app = recovery_app();
  app.auto_proc.reset();
  browser_.failure = "V3 专用 CDP 9333 当前没有监听进程。";
  auto records = [this] {
    const std::string log = control_log();
    int n = 0;
    for (size_t at = log.find("caller=App._periodic_embed_check"); at != std::string::npos;
         at = log.find("caller=App._periodic_embed_check", at + 1))
      ++n;
    return n;
  };
  for (int i = 0; i < 10; ++i) embed_check_pass(app);
  EXPECT_EQ(records(), 1);
  EXPECT_EQ(app.browser_status, "Chrome手机模式：身份检查失败：V3 专用 CDP 9333 当前没有监听进程。");
  // A pass that succeeds clears the stored failure: the next one is recorded again.
  browser_.failure.reset();
  embed_check_pass(app);
  browser_.failure = "V3 专用 CDP 9333 当前没有监听进程。";
  embed_check_pass(app);
  EXPECT_EQ(records(), 2);
}

TEST_F(AppRecoveryTest, AnAdoptedBrowserWithoutItsWindowIsInvokedOnceAndItsNewWindowEmbedded) {
  App& app = recovery_app();
  app.auto_proc.reset();
  // The old window is removed entirely, so the adopted browser has no app window to find.
  windows_->order.clear();  // the recorded window went with the host of an earlier window
  windows_->windows.erase(OLD_WINDOW);
  // The probe runs on a worker thread; its outcome comes back to the GUI thread.
  std::optional<std::exception_ptr> outcome;
  recover_adopted_app_window(app, BROWSER, [&](std::exception_ptr error) { outcome = error; });
  ASSERT_TRUE(qiv::test::process_events_until([&] { return outcome.has_value(); }, 20000));
  // A null exception_ptr means the recovery succeeded; recovery_generation 0 shows that no request
  // drove it.
  EXPECT_FALSE(*outcome);
  EXPECT_EQ(reinvocations_, 1);
  EXPECT_EQ(app.chrome_hwnd, static_cast<unsigned long>(NEW_WINDOW));
  const Json marker = ci::read_identity_marker().value_or(Json());
  EXPECT_EQ(marker["app_mode_verified"], true);
  EXPECT_EQ(marker["target_id"], "new-page");
  EXPECT_EQ(marker["window_hwnd"], NEW_WINDOW);
  EXPECT_EQ(marker["recovery_generation"], 0);
}

}  // namespace
}  // namespace qiv_pc_control::test
