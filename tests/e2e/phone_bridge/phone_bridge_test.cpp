// The phone bridge end to end: Debian's adb client talks to the adb server double,
// which forwards 127.0.0.1:9222 to a real Chromium standing in for the phone's Chrome,
// dumps its page as a UI Automator tree and taps it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
#include <optional>
#include <functional>
#include <iostream>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_rule_parser_v4/pipeline.hpp"
#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/standalone_loop.hpp"
#include "util/console_io.hpp"
#include "util/user_interrupt.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "qiv_rule_runner_v3_5_auto/page_script.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/adb_bridge.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/login_popup.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/page_connection.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/session_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/session_wait.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "support/child_program.hpp"
#include "support/chromium_harness.hpp"
#include "support/hurrying_clock.hpp"
#include "support/occurrences.hpp"
#include "support/scoped_env.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"
#include "util/hook_slot.hpp"

namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace core = qiv_single_bet_test_v1_5;
using qiv::Json;
using qiv::test::SimProcess;
using qiv::test::count_of;

// One double, one site simulator and one "phone" browser for the whole process.
struct Phone {
  std::unique_ptr<SimProcess> adb;
  std::unique_ptr<qiv::test::SiteBrowser> site;
};

// Builds the shared adb double and browser once, on the first call, as a function-local static;
// every later test gets the same objects, so each SetUp resets their state rather than starting
// them again.
Phone& phone() {
  static Phone p = [] {
    Phone made;
    made.adb = std::make_unique<SimProcess>("adb_sim.py");
    ::setenv("ANDROID_ADB_SERVER_PORT", std::to_string(made.adb->https_port()).c_str(), 1);
    qiv::test::ChromiumOptions options;
    options.debug_port = qiv::test::free_port();
    made.site = std::make_unique<qiv::test::SiteBrowser>(options);
    const auto& chrome = made.site->chrome();
    // Hands the double the command line, HOME, debug port and pid of the running Chromium;
    // ForwardGoneAndChromeStoppedComeBack later force-stops "Chrome" through adb and expects it
    // back on the site's home page.
    made.adb->control_post("/state", Json{{"chrome", {{"argv", chrome.command_line()},
                                                      {"env", {{"HOME", chrome.home_dir().string()}}},
                                                      {"port", chrome.debug_port()},
                                                      {"pid", chrome.pid()}}}});
    return made;
  }();
  return p;
}

class PhoneBridge : public ::testing::Test {
 protected:
  // The order matters: the environment is set before reload_for_tests so the app paths point into
  // this test's temp folder, and the module is loaded after that. The double and the site are then
  // reset to a ready 1080x2400 device, no dump fixture, no faults, and a logged-in site without
  // popups.
  void SetUp() override {
    // The account key variable is removed from the environment for this test, so no key from the
    // outer shell reaches the code under test.
    env_.unset("QIV_PC_ACCOUNT_KEY");
    env_.set("QIV_PC_APP_DIR", (tmp_ / "program").string());
    env_.set("QIV_PC_USER_DATA_DIR", (tmp_ / "data").string());
    env_.set("QIV_PC_SEALING_KEY_FILE", (tmp_ / "keys" / "sealing.key").string());
    qiv_app_paths::reload_for_tests();
    e::load();
    phone();
    // Tests such as MissingAdb and TargetListKeepsPagesOnly change the adb path and the DevTools
    // list address; setting both here puts them back for the next test, since the engine keeps
    // them between tests.
    e::set_ADB_EXE("/usr/bin/adb");
    e::set_CDP_JSON_URL("http://127.0.0.1:9222/json");
    // A null dump_fixture means no canned UI Automator dump is set for this test.
    adb().control_post("/state", Json{{"device", "device"}, {"screen", {1080, 2400}}, {"dump_fixture", nullptr}});
    adb().control_post("/faults/clear");
    site().control_post("/state", Json{{"logged_in", true}, {"login_logs_in", false}, {"quick_login_popup", false},
                                       {"popup_after_login", false}, {"popup_sticky", false},
                                       {"games_after_nav", false}, {"login_posts", Json::array()},
                                       {"login_form", {{"prefill", Json::object()}}}});
    // The learned uid and ver are cleared both here and in TearDown, so a session learned by one
    // test never makes core::site_session().complete() true in the next.
    core::clear_site_session();
  }
  void TearDown() override { core::clear_site_session(); }

  SimProcess& adb() { return *phone().adb; }
  SimProcess& site() { return phone().site->sim(); }
  std::string host() { return phone().site->host(); }

  // The shell commands and host requests the double received since the last clear.
  Json shell_log() {
    // Keeps the whole request object for each "shell" entry, since callers read both its argv
    // items and its joined body.
    Json out = Json::array();
    for (const Json& r : adb().requests())
      if (r.value("path", "") == "shell") out.push_back(r);
    return out;
  }
  // Keeps only the path strings, dropping shell commands and "host:version", so a test can compare
  // the exact list of host services used, e.g. ["host:get-state"].
  Json host_requests() {
    Json out = Json::array();
    for (const Json& r : adb().requests()) {
      const std::string p = r.value("path", "");
      if (p != "shell" && p != "host:version") out.push_back(p);
    }
    return out;
  }

  // A bound page showing `url`, loaded.
  e::PhonePage open(const std::string& url) {
    e::PhonePage page = e::_connect_page();
    core::cdp_call(*page.ws, "Page.navigate", Json{{"url", url}}, &page.pending, 10);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        const Json s = e::evaluate_in_page(*page.ws, &page.pending, "[location.href, document.readyState]", 5);
        if (s.is_array() && s[0] == url && s[1] == "complete") break;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Events queued while the page loaded are dropped, so the code under test sees only events
    // that arrive after it starts.
    page.pending.clear();
    return page;
  }

  qiv::test::TempDir tmp_;
  qiv::test::ScopedEnv env_;
};

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// Only the engine's own reads of the game lists carry this field (the site page's
// script sends its live read without it).
constexpr const char* kEngineLiveRead = "chgSortTS";

// The root node is 1200x2670; the optional node with the Chrome alert id marks that a popup is
// open, and the clickable "否" node carries blanks at both ends and the given bounds.
std::string popup_fixture(const std::string& bounds, bool with_popup = true) {
  return std::string("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><hierarchy rotation=\"0\">") +
         "<node text=\"\" resource-id=\"\" bounds=\"[0,0][1200,2670]\">" +
         (with_popup ? "<node text=\"\" resource-id=\"com.android.chrome:id/C_alert_confirm\" bounds=\"[0,0][1,1]\"/>" : "") +
         "<node text=\" 否 \" resource-id=\"C_no_btn\" bounds=\"" + bounds + "\" clickable=\"true\"/></node></hierarchy>";
}

// The adb path points at a file that does not exist. Across all six calls exactly two
// ADB_MISSING_LINE lines are printed, and the text call reports the failure in its stderr part
// rather than throwing.
TEST_F(PhoneBridge, MissingAdb) {
  e::set_ADB_EXE((tmp_ / "platform-tools" / "adb.exe").string());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(e::_run_adb({"get-state"}, 8));
  EXPECT_FALSE(e::_run_adb({"get-state"}, 8));
  const auto [ok, out] = e::_adb_capture({"shell", "wm", "size"});
  const auto [tok, tout, terr] = e::_adb_text({"get-state"});
  EXPECT_FALSE(e::_adb_device_ready());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, std::string(e::ADB_MISSING_LINE) + "\n" + e::ADB_MISSING_LINE + "\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "");
  EXPECT_FALSE(tok);
  EXPECT_NE(terr.find("FileNotFoundError: "), std::string::npos);
}

// A file at platform-tools/adb.exe in the program folder wins over PATH even when its content is
// not a real program; it is deleted afterwards so later tests see PATH's adb.
TEST_F(PhoneBridge, FindsAdbInTheProgramFolderThenOnPath) {
  // No platform-tools in the program folder: PATH's "adb".
  const std::filesystem::path tools = e::BASE() / "platform-tools";
  std::filesystem::remove_all(tools);
  EXPECT_EQ(e::_find_adb_exe(), "/usr/bin/adb");
  std::filesystem::create_directories(tools);
  { std::ofstream(tools / "adb.exe") << "x"; }
  EXPECT_EQ(e::_find_adb_exe(), (tools / "adb.exe").string());
  std::filesystem::remove_all(tools);
}

// Only the state "device" counts as ready: "unauthorized" and null (no device listed) do not. With
// no device, choosing a page target throws runtime_error with exactly PHONE_NOT_SEEN.
TEST_F(PhoneBridge, DeviceStates) {
  struct Case {
    Json state;
    bool ready;
  };
  for (const Case& c : {Case{"device", true}, Case{"unauthorized", false}, Case{nullptr, false}}) {
    adb().control_post("/state", Json{{"device", c.state}});
    EXPECT_EQ(e::_adb_device_ready(), c.ready) << c.state.dump();
  }
  adb().control_post("/state", Json{{"device", nullptr}});
  try {
    e::_choose_page_target();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), e::PHONE_NOT_SEEN);
  }
}

// The second rebuild must also succeed while a forward already exists. With device and pages in
// place, the availability check prints nothing and sends only host:get-state, with no forward or
// shell command.
TEST_F(PhoneBridge, ReadyWithPagesRunsOnlyGetState) {
  ASSERT_TRUE(e::_rebuild_cdp_forward());
  EXPECT_TRUE(e::_rebuild_cdp_forward()) << "a forward left from earlier never blocks a rebuild";
  adb().clear_log();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(e::_ensure_cdp_available());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(host_requests(), Json::array({"host:get-state"}));
  const Json pages = e::_cdp_targets();
  ASSERT_FALSE(pages.empty());
  // Each entry returned is a page target, even though Chromium also lists other kinds.
  for (const Json& p : pages) EXPECT_EQ(p["type"], "page");
}

TEST_F(PhoneBridge, ForwardGoneAndChromeStoppedComeBack) {
  // Removing a forward that is not there can fail, so either a successful removal or the double
  // reporting no forward lets the test go on.
  ASSERT_TRUE(e::_run_adb({"forward", "--remove", e::ADB_LOCAL_PORT}, 8) ||
              !adb().control_get("/state")["forward"].get<bool>());
  ASSERT_TRUE(e::_run_adb({"shell", "am", "force-stop", e::PHONE_CHROME_PACKAGE}, 8));
  ASSERT_FALSE(adb().control_get("/state")["chrome_running"].get<bool>());
  adb().clear_log();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(e::_ensure_cdp_available());
  const std::string printed = testing::internal::GetCapturedStdout();
  // Both lines come in this order and nothing else is printed: the rebuild notice, then the
  // success line after Chrome was opened again.
  EXPECT_EQ(printed,
            "[自动登录] Chrome 调试连接失效，正在重建 ADB 9222 转发……\n"
            "[自动登录] ✅ 手机 Chrome 已重新打开，调试连接已恢复。\n");
  const Json shells = shell_log();
  // Exactly one shell command is sent: the one that opens the home URL in com.android.chrome.
  ASSERT_EQ(shells.size(), 1u) << shells.dump();
  EXPECT_EQ(shells[0]["body"], "am start -a android.intent.action.VIEW -d '" + e::QIV_HOME_URL() +
                                   "' com.android.chrome");
  // The body shows the URL in single quotes, but argv holds am, start, -a, the action, -d and the
  // URL, so item 5 is the bare URL without quotes.
  EXPECT_EQ(shells[0]["argv"][5], e::QIV_HOME_URL());
  // The page target chosen is the site's.
  const Json target = e::_choose_page_target();
  EXPECT_EQ(target["url"], e::QIV_HOME_URL());
}

TEST_F(PhoneBridge, PopupFixtureDumps) {
  struct Case {
    std::string dump;
    std::pair<int, int> screen;
    std::optional<e::PopupTapResult> tap;
    bool fallback_line;
  };
  // Centre of [100,200][301,400] is ((100+301)/2, (200+400)/2) = (200, 300) with integer division.
  // A zero-area button falls back to fixed ratios of the screen, so a 1200x2670 screen gives (304,
  // 2430) and 1080x2400 gives (274, 2184). Without the alert node nothing is tapped, even with
  // good bounds.
  const std::vector<Case> cases = {
      {popup_fixture("[100,200][301,400]"), {1080, 2400}, e::PopupTapResult{200, 300, "bounds"}, false},
      {popup_fixture("[0,0][0,0]"), {1200, 2670}, e::PopupTapResult{304, 2430, "verified_ratio"}, true},
      {popup_fixture("[0,0][0,0]"), {1080, 2400}, e::PopupTapResult{274, 2184, "verified_ratio"}, true},
      {popup_fixture("[100,200][301,400]", false), {1080, 2400}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    adb().control_post("/state", Json{{"dump_fixture", c.dump}, {"screen", {c.screen.first, c.screen.second}}});
    adb().clear_log();
    testing::internal::CaptureStdout();
    const auto tap = e::_android_click_exact_qiv_no();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(tap.has_value(), c.tap.has_value()) << c.dump;
    std::string tapped;
    // Only the last "input" command is kept; an empty string means no tap was sent.
    for (const Json& s : shell_log())
      if (s["argv"][0] == "input") tapped = s["body"];
    if (c.tap) {
      EXPECT_EQ(tap->x, c.tap->x);
      EXPECT_EQ(tap->y, c.tap->y);
      EXPECT_EQ(tap->mode, c.tap->mode);
      EXPECT_EQ(tapped, "input tap " + std::to_string(c.tap->x) + " " + std::to_string(c.tap->y));
    } else {
      EXPECT_EQ(tapped, "");
    }
    // The ratio notice must appear exactly in the two fallback cases and never when the bounds are
    // used.
    EXPECT_EQ(printed.find("使用已验证比例坐标点击“否”") != std::string::npos, c.fallback_line) << printed;
  }
}

// Each fault matches the "wm size" command. The final call expects the normal size back, so each
// of the three faults is used up by the single call that met it.
TEST_F(PhoneBridge, AdbFaults) {
  adb().add_fault(Json{{"match", "wm size"}, {"kind", "exit1"}});
  EXPECT_EQ(e::_android_screen_size(), std::nullopt);
  adb().add_fault(Json{{"match", "wm size"}, {"kind", "bad_utf8"}});
  const auto [ok, out] = e::_adb_capture({"shell", "wm", "size"});
  EXPECT_TRUE(ok);
  EXPECT_NE(out.find("\xEF\xBF\xBD"), std::string::npos) << "bad bytes become U+FFFD";
  adb().add_fault(Json{{"match", "wm size"}, {"kind", "hang"}, {"seconds", 30}});
  const auto started = std::chrono::steady_clock::now();
  // The hang fault sleeps 30 s, yet a 1.5 s timeout must report failure well within 5 s, so the
  // timeout ends the wait rather than the command's exit.
  EXPECT_FALSE(e::_adb_capture({"shell", "wm", "size"}, 1.5).first);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(e::_android_screen_size(), std::make_pair(1080, 2400));
}

TEST_F(PhoneBridge, PopupTappedThroughTheScreen) {
  site().control_post("/state", Json{{"quick_login_popup", true}});
  e::PhonePage page = open(e::QIV_HOME_URL());
  // The popup check and the handler are fetched from hook slots with get() and then called with
  // the page socket and its pending event queue.
  ASSERT_TRUE(e::_exact_qiv_no_popup_visible().get()(*page.ws, &page.pending));
  testing::internal::CaptureStdout();
  const bool gone = e::_handle_login_popup().get()(*page.ws, &page.pending);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(gone) << printed;
  EXPECT_NE(printed.find("[自动登录] ✅ 已精确点击“否”并确认弹窗消失 ("), std::string::npos) << printed;
  EXPECT_FALSE(e::_exact_qiv_no_popup_visible().get()(*page.ws, &page.pending));
  // The site itself records that the popup was dismissed, so the tap reached the page and did not
  // merely hide the dump fixture.
  EXPECT_FALSE(site().control_get("/state")["quick_login_popup"].get<bool>());
}

TEST_F(PhoneBridge, PopupProbeFailingAfterTheTapIsNoSuccess) {
  site().control_post("/state", Json{{"quick_login_popup", true}});
  e::PhonePage page = open(e::QIV_HOME_URL());
  ASSERT_TRUE(e::_exact_qiv_no_popup_visible().get()(*page.ws, &page.pending));
  // From here on every evaluation in the page times out; the tap goes through adb.
  qiv::ScopedHook<core::CdpCallFn> broken(core::cdp_call_slot(),
                                          [](qiv::platform::WebSocket&, const std::string& method, const Json&,
                                             core::PendingEventQueue*, double, const core::EventObserver&) -> Json {
                                            throw core::CdpTimeout("CDP 调用超时：" + method);
                                          });
  testing::internal::CaptureStdout();
  // The handler must report failure when it cannot confirm through the page that the popup is
  // gone, even though the adb tap was sent (shell log not empty) and no ✅ line may be printed.
  EXPECT_FALSE(e::_handle_login_popup().get()(*page.ws, &page.pending));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("✅"), std::string::npos) << printed;
  EXPECT_FALSE(shell_log().empty());
}

TEST_F(PhoneBridge, WaitNavigatesAndLearnsTheSession) {
  site().control_post("/state", Json{{"games_after_nav", true}, {"quick_login_popup", true}});
  e::PhonePage page = open(e::QIV_HOME_URL());
  testing::internal::CaptureStdout();
  // Within 30 s the wait must dismiss the popup, tap the football and live entries, and then learn
  // uid and ver equal to the site's own.
  const bool learned = e::_wait_for_session_events(*page.ws, &page.pending, 30);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(learned) << printed;
  const Json state = site().control_get("/state");
  EXPECT_EQ(core::site_session().session_uid, state["uid"]);
  EXPECT_EQ(core::site_session().session_ver, state["ver"]);
  EXPECT_NE(printed.find("✅ 已精确点击“否”并确认弹窗消失"), std::string::npos) << printed;
  EXPECT_NE(printed.find("✅ 已找到并点击“足球”。"), std::string::npos) << printed;
  EXPECT_NE(printed.find("✅ 已找到并点击“滚球”。"), std::string::npos) << printed;
}

TEST_F(PhoneBridge, LoggedOutPageGetsOneLoginSubmission) {
  // The site starts logged out with a login form already filled in, and a login post logs it in.
  site().control_post("/state", Json{{"logged_in", false}, {"login_logs_in", true}, {"games_after_nav", true},
                                     {"login_form", {{"prefill", {{"usr", "phone_user"}, {"pwd", "phone_pw"}}}}}});
  e::PhonePage page = open(e::QIV_HOME_URL());
  testing::internal::CaptureStdout();
  const bool learned = e::_wait_for_session_events(*page.ws, &page.pending, 30);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(learned) << printed;
  const Json posts = site().control_get("/state")["login_posts"];
  // Exactly one login post, sent to the site's host and not to another host the browser knows.
  ASSERT_EQ(posts.size(), 1u) << posts.dump();
  EXPECT_EQ(posts[0]["host"], host());
}

TEST_F(PhoneBridge, ForeignPageIsNeitherFilledNorLearned) {
  site().control_post("/state", Json{{"logged_in", false},
                                     {"login_form", {{"prefill", {{"usr", "phone_user"}, {"pwd", "phone_pw"}}}}}});
  // The page is on the second host, so its login form and its traffic are not the site's.
  e::PhonePage page = open("https://" + phone().site->second_host() + "/foreign");
  EXPECT_FALSE(e::_wait_for_session_events(*page.ws, &page.pending, 8));
  EXPECT_TRUE(site().control_get("/state")["login_posts"].empty());
  EXPECT_FALSE(core::site_session().complete());
  bool foreign_request = false;
  for (const Json& r : site().requests())
    if (r.value("path", "") == "/x") foreign_request = true;
  // The page's own request to /x reached the simulator, so the absence of login posts and of a
  // learned session is not just a page that never ran.
  EXPECT_TRUE(foreign_request) << "the page did send its request";
}

// A recovery with a session learned before: after the DevTools forward was removed the
// old session goes on without touching the page; when the site answers its reads with
// the logged-out reply (status 200), three reads in place, then a reload.
TEST_F(PhoneBridge, RecoveryReusesTheOldSessionOrLogsInAgain) {
  struct Case {
    const char* name;
    std::function<void()> break_it;
    bool reused;
  };
  // Both cases end with the session uid equal to the site's current uid; only the first may keep
  // the page as it is.
  const std::vector<Case> cases = {
      {"forward removed", [] { ASSERT_TRUE(e::_run_adb({"forward", "--remove", e::ADB_LOCAL_PORT}, 8)); }, true},
      // The site answers the old session's reads with its logged-out reply (status 200).
      {"session expired",
       [this] {
         // The fault matches only the engine's reads, carrying chgSortTS, and answers with the
         // site's own expired reply and status 200; three copies cover the three reads in place.
         const Json logged_out = {{"match", kEngineLiveRead}, {"kind", "raw"}, {"status", 200},
                                  {"content_type", "text/xml; charset=utf-8"},
                                  {"body", site().control_get("/state")["expired_reply"]}};
         site().control_post("/faults", Json{{"faults", Json::array({logged_out, logged_out, logged_out})}});
       },
       false},
  };
  site().control_post("/state", Json{{"games_after_nav", true}});
  // The real call is taken from the slot before the counting hook is installed, so the wrapper
  // forwards to it and not to itself.
  const auto real_cdp_call = core::cdp_call_slot().get();
  int navigations = 0;
  qiv::ScopedHook<core::CdpCallFn> counting(
      core::cdp_call_slot(), [&](qiv::platform::WebSocket& ws, const std::string& method, const Json& params,
                                 core::PendingEventQueue* pending, double timeout, const core::EventObserver& observer) {
        if (method == "Page.navigate") ++navigations;
        return real_cdp_call(ws, method, params, pending, timeout, observer);
      });
  // A recovery that never succeeds would run for ever: stopped as Ctrl+C would after 2 min.
  qiv::reset_console_stop();
  // While this hook is in place every interrupt check throws once a console stop has been
  // requested, which is how the watchdog ends a recovery that never returns.
  qiv::ScopedHook check(qiv::interrupt_check_slot(), [] { qiv::throw_if_user_interrupted(); });
  std::atomic<bool> done{false};
  // 1200 sleeps of 100 ms give the two-minute limit; the loop ends early once done is set.
  std::thread watchdog([&] {
    for (int i = 0; i < 1200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done) qiv::request_console_stop();
  });
  // Its destructor runs on every way out of the test, including a failed ASSERT, so the watchdog
  // is always joined and the stop flag cleared before the captured variables go away; destroying a
  // joinable std::thread would call std::terminate.
  struct Finish {
    std::atomic<bool>& done;
    std::thread& watchdog;
    ~Finish() {
      done = true;
      watchdog.join();
      qiv::reset_console_stop();
    }
  } finish{done, watchdog};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    // The first recovery gets no earlier socket and must learn a complete session; the second gets
    // that socket so it can try to keep the old session.
    e::PhonePage first = e::recover_browser_session(nullptr, "准备");
    const std::string learned = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(core::site_session().complete()) << learned;
    c.break_it();
    navigations = 0;
    testing::internal::CaptureStdout();
    e::PhonePage page = e::recover_browser_session(first.ws.get(), "测试");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(core::site_session().session_uid, site().control_get("/state")["uid"]) << out;
    EXPECT_EQ(has(out, "[自动登录] ✅ Chrome连接已恢复，原 QIV 登录会话仍有效；无需刷新/重新登录。\n"), c.reused) << out;
    // Counting starts from zero after the first recovery: reusing the session sends no
    // Page.navigate, and logging in again sends exactly one.
    EXPECT_EQ(navigations, c.reused ? 0 : 1) << out;
    if (c.reused) {
      EXPECT_FALSE(has(out, "原地重试")) << out;
      EXPECT_TRUE(has(out, "[自动登录] Chrome 调试连接失效，正在重建 ADB 9222 转发……\n")) << out;
    } else {
      // Three failed reads in place: after retries 1/3 and 2/3, the third failure gives up with a
      // GameListReplyFault before the page is reloaded.
      EXPECT_TRUE(has(out, "[自动登录] 原会话读取暂时失败，原地重试 1/3……\n"
                           "[自动登录] 原会话读取暂时失败，原地重试 2/3……\n"
                           "[自动登录] 原会话连续读取失败，才进入重新恢复：GameListReplyFault: "))
          << out;
      EXPECT_TRUE(has(out, "[自动登录] 原会话不可用，正在重新载入 QIV 首页并自动登录……\n")) << out;
      EXPECT_TRUE(has(out, "[自动登录] ✅ QIV 登录会话已恢复，自动继续监控。\n")) << out;
    }
    // Each case's page socket is closed so the next case starts from a fresh connection.
    page.ws->close();
  }
}

}  // namespace

namespace {

// Wraps the nodes in a root node covering a 1080x2400 screen.
std::string nav_fixture(const std::string& nodes) {
  return "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><hierarchy rotation=\"0\"><node bounds=\"[0,0][1080,2400]\">" +
         nodes + "</node></hierarchy>";
}

TEST_F(PhoneBridge, ExactTextTapChoosesByTextClickabilityAndOrder) {
  struct Case {
    const char* what;
    std::string nodes;
    std::string tap;  // "" when nothing is tapped
  };
  // A clickable match beats an earlier one that is not: centre of [100,100][200,200] is (150,
  // 150). Text and content-desc both match; on equal priority the first in document order wins,
  // (5, 5). " 足球 " trimmed matches at ((20+40)/2, (20+40)/2) = (30, 30), while "足 球" does not.
  const std::vector<Case> cases = {
      {"a clickable node wins over an earlier one that is not",
       R"(<node text="足球" bounds="[0,0][10,10]" clickable="false"/><node content-desc="足球" bounds="[100,100][200,200]" clickable="TRUE"/>)",
       "input tap 150 150"},
      {"equal priority: the first in document order",
       R"(<node content-desc="足球" bounds="[0,0][10,10]"/><node text="足球" bounds="[100,100][200,200]"/>)",
       "input tap 5 5"},
      {"ends trimmed, a blank inside does not match",
       R"(<node text="足 球" bounds="[0,0][10,10]" clickable="true"/><node text=" 足球 " bounds="[20,20][40,40]"/>)",
       "input tap 30 30"},
      {"the only match encloses no area", R"(<node text="足球" bounds="[0,0][0,0]" clickable="true"/>)", ""},
      {"no match", R"(<node text="篮球" bounds="[0,0][10,10]" clickable="true"/>)", ""},
  };
  for (const Case& c : cases) {
    adb().control_post("/state", Json{{"dump_fixture", nav_fixture(c.nodes)}});
    adb().clear_log();
    testing::internal::CaptureStdout();
    // The wanted text itself has a leading blank, and the printed line shows it trimmed, so both
    // sides are trimmed before comparing.
    const bool tapped = e::_android_click_exact_text({" 足球"});
    const std::string printed = testing::internal::GetCapturedStdout();
    std::string tap;
    for (const Json& s : shell_log())
      if (s["argv"][0] == "input") tap = s["body"];
    EXPECT_EQ(tap, c.tap) << c.what;
    EXPECT_EQ(tapped, !c.tap.empty()) << c.what;
    EXPECT_EQ(printed, c.tap.empty() ? "" : "[自动登录] 已自动点击“足球”。\n") << c.what;
  }
  // A dump that is not valid XML gives false and does not throw.
  adb().control_post("/state", Json{{"dump_fixture", "not xml <hierarchy"}});
  EXPECT_FALSE(e::_android_click_exact_text({"足球"}));
}

TEST_F(PhoneBridge, TargetListKeepsPagesOnly) {
  // A separate DevTools double on a free port, so the target list can be set freely without
  // touching the real browser.
  SimProcess devtools("devtools_sim.py", {"--port", std::to_string(qiv::test::free_port())});
  e::set_CDP_JSON_URL("http://127.0.0.1:" + std::to_string(devtools.https_port()) + "/json");
  // A target list that is an object rather than an array gives an empty list.
  devtools.control_post("/state", Json{{"targets", Json{{"type", "page"}}}});
  EXPECT_EQ(e::_cdp_targets(), Json::array());
  devtools.control_post("/state", Json{{"targets", Json::array({"x", Json{{"type", "service_worker"}, {"id", "w"}},
                                                                 Json{{"type", "page"}, {"id", "a"}},
                                                                 Json{{"type", "page"}, {"id", "b"}}})}});
  // A non-object entry and a service worker are dropped; the two pages keep their order.
  const Json pages = e::_cdp_targets();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0]["id"], "a");
  EXPECT_EQ(pages[1]["id"], "b");
  // A /json reply that is not JSON makes the call throw.
  devtools.control_post("/state", Json{{"raw", {{"/json", {{"status", 200}, {"body", "not json"}}}}}});
  EXPECT_ANY_THROW(e::_cdp_targets());
  // A site page listed after another page is chosen; without one, the first page.
  devtools.control_post("/state", Json{{"raw", Json::object()},
                                       {"targets", Json::array({Json{{"type", "page"}, {"id", "other"},
                                                                     {"url", "https://mirror." + host() + "/x?u=" + host()}},
                                                                Json{{"type", "page"}, {"id", "site"},
                                                                     {"url", "https://" + host() + "/"}}})}});
  // A mirror subdomain whose query string contains the host does not count as the site; the site
  // page is chosen even though it is listed second.
  EXPECT_EQ(e::_choose_page_target()["id"], "site");
  devtools.control_post("/state", Json{{"targets", Json::array({Json{{"type", "page"}, {"id", "blank"}, {"url", "about:blank"}},
                                                                Json{{"type", "page"}, {"id", "other"},
                                                                     {"url", "https://mirror." + host() + "/"}}})}});
  // With no site page the first page is chosen, even about:blank.
  EXPECT_EQ(e::_choose_page_target()["id"], "blank");
}

// The engine's stand-alone loop on the phone: start-up, the first session recovery
// (home page reloaded, session learned, two reads), passes that read and bet once, and
// Ctrl+C. Passes run on the real clock (5 s apart) until a test hurries them; a
// watcher thread stops the loop.
class PhoneLoop : public PhoneBridge {
 protected:
  // The rules and state paths are moved into this test's docs folder and the old ones kept for
  // TearDown; the verified market file is copied in, and the site gets one live row, fresh orders
  // and games after navigation. A HurryingClock becomes the default clock, keeping the one it
  // replaces.
  void SetUp() override {
    PhoneBridge::SetUp();
    std::filesystem::create_directories(tmp_ / "docs");
    rules_path_ = qiv_rule_runner_v3_3::RULES_PATH();
    state_path_ = qiv_rule_runner_v3_3::STATE_PATH();
    qiv_rule_runner_v3_3::set_RULES_PATH(tmp_ / "docs" / "rules.json");
    qiv_rule_runner_v3_3::set_STATE_PATH(tmp_ / "docs" / "state.json");
    std::filesystem::create_directories(e::VERIFIED_PATH().parent_path());
    std::filesystem::copy_file(std::filesystem::path(QIV_SOURCE_DIR) / "qiv_market_verified_v3_5.json",
                               e::VERIFIED_PATH(), std::filesystem::copy_options::overwrite_existing);
    site().control_post("/faults/clear");
    site().control_post("/state", Json{{"games_after_nav", true},
                                       {"orders", {{"reset", true}}},
                                       {"games", Json::array({live_row()})}});
    qiv::reset_console_stop();
    previous_clock_ = qiv::set_default_clock(clock_);
  }
  // Undoes SetUp in reverse order, ending with PhoneBridge's own TearDown.
  void TearDown() override {
    qiv::set_default_clock(previous_clock_);
    qiv::reset_console_stop();
    site().control_post("/faults/clear");
    qiv_rule_runner_v3_3::set_RULES_PATH(rules_path_);
    qiv_rule_runner_v3_3::set_STATE_PATH(state_path_);
    PhoneBridge::TearDown();
  }

  // GIDM 700070 is the match_id in write_live_rule's scope, so the rule applies to this row.
  static Json live_row() {
    return Json{{"GID", "4100070"},   {"GIDM", "700070"},    {"LID", "100021"},     {"LEAGUE", "英格兰超级联赛"},
                {"TEAM_H", "西山城"}, {"TEAM_C", "南湾队"},  {"STRONG", "H"},       {"DATETIME", "12-17 09:30a"},
                {"SYSTIME", "2026-12-17 10:40:00"},          {"IS_RB", "Y"},        {"ISMASTER", "Y"},
                {"GOPEN", "Y"},       {"RETIMESET", "2H^70"}, {"SCORE_H", "1"},     {"SCORE_C", "0"},
                {"REDCARD_H", "0"},   {"REDCARD_C", "0"},    {"RATIO_RE", "0.5"},   {"IOR_REH", "0.92"},
                {"IOR_REC", "0.94"},  {"RATIO_ROUO", "2.5"}, {"RATIO_ROUU", "2.5"}, {"IOR_ROUC", "0.90"},
                {"IOR_ROUH", "0.96"}};
  }
  // Written whole and then renamed, so a pass never reads half a file.
  void write_rules(const std::string& bytes) {
    // The temporary file sits next to the target, so the rename replaces the rules file in one
    // step.
    const auto path = qiv_rule_runner_v3_3::RULES_PATH();
    const auto tmp = std::filesystem::path(path.string() + ".tmp");
    std::ofstream(tmp, std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::rename(tmp, path);
  }
  std::string read_rules() {
    std::ifstream in(qiv_rule_runner_v3_3::RULES_PATH(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Parsing with exceptions off gives a discarded value on bad or partial text, so callers check
  // is_object() before use.
  Json read_state() {
    std::ifstream in(qiv_rule_runner_v3_3::STATE_PATH(), std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    return Json::parse(text, nullptr, false);
  }
  void write_live_rule() {
    const Json scope = {{"version", 1},
                        {"mode", "match"},
                        {"items", Json::array({Json{{"match_id", "700070"}, {"display_name", "西山城 vs 南湾队"}}})}};
    // The scope limits the parsed rule to match 700070; the test stops at once if the rule text
    // has any error.
    auto parsed = qiv_rule_parser_v4::parse_rule_text("滚球；65分钟以上；方向=小球；金额=50", &scope);
    ASSERT_TRUE(parsed.errors.empty());
    parsed.rule["id"] = "L1";
    write_rules(Json{{"version", "3.3"}, {"rules", Json::array({parsed.rule})}}.dump());
  }
  Json ledger() { return site().control_get("/state")["orders"]["ledger"]; }
  // Counts, since the last log clear, only the engine's live list reads: get_game_list with
  // showtype live and the chgSortTS field, leaving out the page script's own reads.
  int live_reads() {
    int n = 0;
    for (const Json& r : site().requests())
      if (r.contains("form") && r["form"].value("p", "") == "get_game_list" &&
          r["form"].value("showtype", "") == "live" && r["form"].contains(kEngineLiveRead))
        ++n;
    return n;
  }

  // Runs the loop until `done` holds (asked every 200 ms, at most `limit`), then stops it
  // as Ctrl+C does; what it printed. The stop of an earlier run is forgotten first, and
  // the run starts at the real pace (`done` may hurry it once the passes run).
  std::string run_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(150)) {
    // Each run starts with no pending stop and the clock at the real pace. The watcher asks `done`
    // every 200 ms and requests a console stop when it holds or when `limit` passes, either way;
    // standalone_main returns on that stop.
    qiv::reset_console_stop();
    clock_->hurry(false);
    qiv::ScopedHook check(qiv::interrupt_check_slot(), [] { qiv::throw_if_user_interrupted(); });
    std::atomic<bool> finished{false};
    std::thread watcher([&] {
      const auto end = std::chrono::steady_clock::now() + limit;
      while (!finished && std::chrono::steady_clock::now() < end) {
        if (done()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      qiv::request_console_stop();
    });
    testing::internal::CaptureStdout();
    try {
      e::standalone_main();
    } catch (...) {
      finished = true;
      watcher.join();
      std::cerr << testing::internal::GetCapturedStdout();
      throw;
    }
    finished = true;
    watcher.join();
    return testing::internal::GetCapturedStdout();
  }

  std::filesystem::path rules_path_, state_path_;
  // hurry(true) shortens the waits between passes; tests switch it on only once the behaviour they
  // wait for has begun.
  std::shared_ptr<qiv::test::HurryingClock> clock_ = std::make_shared<qiv::test::HurryingClock>();
  std::shared_ptr<qiv::Clock> previous_clock_;
};

// The loop must bet exactly once although passes keep reading the same row; the watcher records
// the live read count at the first ledger entry and then lets three more reads run.
TEST_F(PhoneLoop, StartsRecoversBetsOnceAndStopsOnCtrlC) {
  write_live_rule();
  site().clear_log();
  int reads_at_bet = -1;
  const std::string out = run_until([&] {
    if (reads_at_bet < 0 && !ledger().empty()) {
      reads_at_bet = live_reads();
      clock_->hurry(true);
    }
    return reads_at_bet >= 0 && live_reads() >= reads_at_bet + 3;  // four passes in all
  });
  // rfind with position 0 can only match at offset 0, so this checks that the banner of 100 '='
  // and the title opens the output.
  EXPECT_EQ(out.rfind(std::string(100, '=') + "\nQIV 自定义规则执行器 v3.8.1 AUTO\n", 0), 0u) << out;
  EXPECT_TRUE(has(out, "\n[今天定义] 美东 ")) << out;
  EXPECT_TRUE(has(out, "[自动登录] 检测到：AUTO启动，正在确认手机 QIV 登录状态\n")) << out;
  EXPECT_TRUE(has(out, "[自动登录] ✅ QIV 登录会话已恢复，自动继续监控。\n")) << out;
  EXPECT_TRUE(has(out, "[运行] 每 5 秒检查一次；规则保存后自动热加载，不需要重开 AUTO。Ctrl+C 停止。\n")) << out;
  EXPECT_EQ(ledger().size(), 1u) << out;
  EXPECT_GE(reads_at_bet, 1);
  EXPECT_TRUE(out.ends_with("\n\n已停止。\n")) << out;
}

TEST_F(PhoneLoop, ThreeFailedLiveReadsStartARecovery) {
  write_live_rule();
  site().control_post("/state", Json{{"games", Json::array()}});  // nothing to bet
  site().clear_log();
  int posted_at = -1;
  // The fault matches "showtype=live", so only live list reads fail, with status 503.
  const Json fault = {{"match", "showtype=live"}, {"kind", "status"}, {"status", 503}};
  const std::string second = run_until([&] {
    const int reads = live_reads();
    // The shell's own read after the navigation, the health check's two, the first pass.
    if (posted_at < 0 && reads >= 4) {
      site().control_post("/faults", Json{{"faults", Json::array({fault, fault, fault})}});
      posted_at = reads;
      clock_->hurry(true);
    }
    // Six more reads after the faults: three failures, the read that confirms the old session, and
    // two passes.
    return posted_at >= 0 && reads >= posted_at + 6;  // three failures, the reuse read, two passes
  });
  // Exactly one loop error line for each of the three faulted reads.
  EXPECT_EQ(count_of(second, "[循环异常] "), 3) << second;
  EXPECT_TRUE(has(second, "[自动登录] 连续读取失败时手机页面状态：QIV页面\n")) << second;
  EXPECT_TRUE(has(second, "[自动登录] 检测到：连续 3 次读取失败\n")) << second;
}

// Live reads failing in a row start a recovery at the third; a good read between
// failures starts the count again. A logged-out page answered with status 200 is a
// failed read too.
TEST_F(PhoneLoop, ReadFailuresInARowStartARecovery) {
  const Json http503 = {{"match", kEngineLiveRead}, {"kind", "status"}, {"status", 503}};
  // With skip 1 the first matching read passes and the next fails, so the faults give 503, 503,
  // good, 503, 503 in turn; the good read resets the count, leaving four failure lines and no
  // recovery.
  Json good_then_503 = http503;
  good_then_503["skip"] = 1;
  const std::string logged_out = site().control_get("/state")["expired_reply"];
  const Json logged_out_200 = {{"match", kEngineLiveRead}, {"kind", "raw"}, {"status", 200},
                               {"content_type", "text/xml; charset=utf-8"}, {"body", logged_out}};
  struct Case {
    const char* name;
    Json faults;
    int failure_lines;
    bool recovery;
    const char* failure_text;
  };
  const std::vector<Case> cases = {
      {"503, 503, 503", Json::array({http503, http503, http503}), 3, true, "HTTP 503"},
      {"503, 503, good, 503, 503", Json::array({http503, http503, good_then_503, http503}), 4, false, "HTTP 503"},
      {"three logged-out replies with status 200", Json::array({logged_out_200, logged_out_200, logged_out_200}), 3,
       true, "LiveListNotGameList: "},
  };
  write_live_rule();
  site().control_post("/state", Json{{"games", Json::array()}});  // nothing to bet
  // Each case clears faults and the request log and starts the loop again; the ledger must stay
  // empty since the games list is empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site().control_post("/faults/clear");
    site().clear_log();
    int posted_at = -1;
    const std::string printed = run_until([&] {
      const int reads = live_reads();
      // The health check's two reads, the first pass.
      if (posted_at < 0 && reads >= 3) {
        site().control_post("/faults", Json{{"faults", c.faults}});
        posted_at = reads;
        clock_->hurry(true);
      }
      // Five faulted or good reads and one more: with a recovery, three failures, the
      // reuse read and two passes.
      return posted_at >= 0 && reads >= posted_at + 6;
    });
    // From the first pass on (a later case's start-up reuses the session of the one before).
    const auto start = printed.find("[运行] 每 5 秒检查一次");
    ASSERT_NE(start, std::string::npos) << printed;
    const std::string out = printed.substr(start);
    EXPECT_EQ(count_of(out, "[循环异常] "), c.failure_lines) << out;
    // Every failure line must carry the case's own reason text, so 503 and logged-out failures are
    // not mixed up.
    EXPECT_EQ(count_of(out, "[循环异常] "), count_of(out, c.failure_text)) << out;
    EXPECT_EQ(count_of(out, "[自动登录] 连续读取失败时手机页面状态：QIV页面\n"), c.recovery ? 1 : 0) << out;
    EXPECT_EQ(count_of(out, "[自动登录] 检测到：连续 3 次读取失败\n"), c.recovery ? 1 : 0) << out;
    // The session was not lost: the recovery goes on with it, without a reload.
    EXPECT_EQ(count_of(out, "[自动登录] ✅ Chrome连接已恢复，原 QIV 登录会话仍有效；无需刷新/重新登录。\n"),
              c.recovery ? 1 : 0)
        << out;
    EXPECT_TRUE(ledger().empty());
  }
}

// A rules file damaged while the loop runs stops betting (no live read, no order) with
// one line; the mended file bets on its next pass.
TEST_F(PhoneLoop, DamagedRulesFileStopsBettingUntilMended) {
  write_live_rule();
  const std::string good_rules = read_rules();
  site().control_post("/state", Json{{"games", Json::array()}});  // nothing to bet yet
  site().clear_log();
  // The watcher steps from running to damaged after four reads, then to mended once the damaged
  // file has lasted more than 13 s on the test clock.
  enum class Step { running, damaged, mended } step = Step::running;
  int reads_when_damaged = 0;
  int reads_before_bet = -1;
  bool ordered_while_damaged = false;
  auto damaged_since = clock_->monotonic();
  const std::string out = run_until([&] {
    const int reads = live_reads();
    if (step == Step::running && reads >= 4) {
      // Half of the file's bytes make it unreadable, and the site gets a row to bet on, so a rule
      // still in use would order at once.
      write_rules(good_rules.substr(0, good_rules.size() / 2));
      damaged_since = clock_->monotonic();
      step = Step::damaged;
      clock_->hurry(true);
      // Rows to bet on from now: a rule still in use would bet at once.
      site().control_post("/state", Json{{"games", Json::array({live_row()})}});
      reads_when_damaged = live_reads();
    } else if (step == Step::damaged) {
      if (!ledger().empty()) ordered_while_damaged = true;
      // Passes are 5 s apart, so more than 13 s covers at least two passes under the damaged file.
      if (clock_->monotonic() - damaged_since > std::chrono::seconds(13)) {  // two passes and more
        reads_before_bet = live_reads();
        write_rules(good_rules);
        step = Step::mended;
      }
    }
    return step == Step::mended && !ledger().empty();
  });
  EXPECT_FALSE(ordered_while_damaged) << out;
  EXPECT_EQ(count_of(out, "[规则热更新失败] "), 1) << out;
  ASSERT_GE(reads_before_bet, 0) << out;
  // At most the one read of a pass that had begun before the file was damaged.
  EXPECT_LE(reads_before_bet - reads_when_damaged, 1) << out;
  EXPECT_EQ(ledger().size(), 1u) << out;
  // Exactly one reload line, the one for the mended file; the damaged file gives one failure line
  // and no reload.
  EXPECT_EQ(count_of(out, "[规则热更新] 已重新载入："), 1) << out;
}

// What the state document keeps for deleted rules goes at start (rule 7 stays, b and a
// go, a's line first) and at the hot reload that deletes rule 7; events stay.
TEST_F(PhoneLoop, PrunesDeletedRulesAtStartAndAtHotReload) {
  write_live_rule();
  Json doc = Json::parse(read_rules());
  // The rule id becomes the number 7, while the state refers to it as the string "7"; rule 7's
  // entries must survive start-up.
  doc["rules"][0]["id"] = 7;
  write_rules(doc.dump());
  // Events belong to rules b and 7; they must be kept unchanged even after both rules are gone.
  const Json events = {{"b:4100070:RE", {{"status", "FILLED"}}}, {"7:4100070:ROU", {{"status", "FILLED"}}}};
  Json state = qiv_rule_runner_v3_3::new_state();
  state["events"] = events;
  state["snapshots"] = Json::parse(R"({"7:g1": {"rule_id": "7"}, "b:g2": {"rule_id": "b"},
                                       "UNSTARTED_SCOPE:a": {"rule_id": "a"}})");
  state["sequence"] = Json::parse(R"({"b:g1": {}, "7:g3": {}})");
  {
    std::ofstream f(qiv_rule_runner_v3_3::STATE_PATH(), std::ios::binary);
    f << state.dump();
  }
  site().control_post("/state", Json{{"games", Json::array()}});
  site().clear_log();
  bool deleted = false;
  // After four reads the rule id changes to L1, which deletes rule 7 by hot reload; the run ends
  // once 7's snapshot has left the state file.
  const std::string out = run_until([&] {
    if (!deleted && live_reads() >= 4) {
      Json without_7 = doc;
      without_7["rules"][0]["id"] = "L1";
      write_rules(without_7.dump());
      deleted = true;
      clock_->hurry(true);
    }
    const Json now = read_state();
    return deleted && now.is_object() && now.contains("snapshots") && !now["snapshots"].contains("7:g1");
  });
  const Json stored = read_state();
  EXPECT_EQ(stored["events"], events);
  // Snapshots and sequence end empty: a and b pruned at start, 7 at the hot reload.
  EXPECT_EQ(stored["snapshots"], Json::object());
  EXPECT_EQ(stored["sequence"], Json::object());
  const std::string a_line = "[STATE] 已清理删除规则状态 rule_id=a unstarted=1 snapshots=0 sequence=0\n";
  const std::string b_line = "[STATE] 已清理删除规则状态 rule_id=b unstarted=0 snapshots=1 sequence=1\n";
  const std::string seven_line = "[STATE] 已清理删除规则状态 rule_id=7 unstarted=0 snapshots=1 sequence=1\n";
  // a's line comes directly before b's, and b's before the login check of start-up.
  ASSERT_TRUE(has(out, a_line + b_line)) << out;
  EXPECT_LT(out.find(b_line), out.find("[自动登录] 检测到：AUTO启动")) << out;
  EXPECT_GT(out.find(seven_line), out.find("[规则热更新] 已重新载入：")) << out;
  // Exactly three STATE lines: a and b at start, then 7 after the reload.
  EXPECT_EQ(count_of(out, "[STATE] "), 3) << out;
}

// The development tool qiv_phone_auto as a process: its own documents in a data folder,
// adb found on PATH.
class PhoneAutoProgram : public PhoneBridge {
 protected:
  // Runs the built tool with the build's dev folder as program folder, this test's data folder, no
  // account key, and the given PATH, through which it finds adb.
  std::unique_ptr<qiv::test::ChildProgram> start(const std::string& path) {
    return std::make_unique<qiv::test::ChildProgram>(
        std::filesystem::path(QIV_BINARY_DIR) / "dev" / "qiv_phone_auto",
        std::map<std::string, std::optional<std::string>>{
            {"QIV_PC_APP_DIR", (std::filesystem::path(QIV_BINARY_DIR) / "dev").string()},
            {"QIV_PC_USER_DATA_DIR", (tmp_ / "data").string()},
            {"QIV_PC_ACCOUNT_KEY", std::nullopt},
            {"PATH", path}});
  }
  std::filesystem::path data(const std::string& name) {
    std::filesystem::create_directories(tmp_ / "data");
    return tmp_ / "data" / name;
  }
};

TEST_F(PhoneAutoProgram, ForeignStateVersionEndsItBeforeAnyAdbCommand) {
  // A state document with version 3.4 must end the program before any adb command.
  const std::string state = R"({"version": "3.4", "events": {}, "snapshots": {}, "sequence": {}})";
  std::ofstream(data("qiv_rule_state_v3_4_auto.json"), std::ios::binary) << state;
  std::ofstream(data("qiv_rules_v3_3.json"), std::ios::binary) << R"({"version": "3.3", "rules": []})";
  // An adb on PATH that only leaves a mark.
  std::filesystem::create_directories(tmp_ / "bin");
  const auto fake_adb = tmp_ / "bin" / "adb";
  // The script leaves a file named after itself plus ".ran" when run; owner_all makes it
  // executable.
  std::ofstream(fake_adb) << "#!/bin/sh\ntouch \"$0.ran\"\n";
  std::filesystem::permissions(fake_adb, std::filesystem::perms::owner_all);
  // The temp bin folder comes first on PATH, so any adb call would run the script.
  auto p = start((tmp_ / "bin").string() + ":/usr/bin:/bin");
  // Exit status 1, one line on stderr, no mark from the adb script, and the state file left byte
  // for byte as written.
  ASSERT_EQ(p->wait(std::chrono::seconds(30)), 1) << p->out() << p->err();
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "bin" / "adb.ran"));
  const std::string err = p->err();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  std::ifstream in(data("qiv_rule_state_v3_4_auto.json"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), state);
}

TEST_F(PhoneAutoProgram, CtrlCStopsItWithStatusZero) {
  site().control_post("/state", Json{{"games_after_nav", true}});
  // No temp bin folder on PATH, so the real adb client is found and talks to the double.
  auto p = start("/usr/bin:/bin");
  bool running = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
       !running && std::chrono::steady_clock::now() < end;) {
    running = p->out().find("[运行] 每 5 秒检查一次") != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(running) << p->out() << p->err();
  p->signal(SIGINT);
  // SIGINT after the first pass line must end the program with status 0 and the stop line last.
  ASSERT_EQ(p->wait(std::chrono::seconds(20)), 0) << p->out() << p->err();
  EXPECT_TRUE(p->out().ends_with("\n\n已停止。\n")) << p->out();
}

}  // namespace
