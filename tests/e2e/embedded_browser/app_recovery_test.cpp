// The runner's app-window recovery served by a real main window and a real Chromium:
// the test plays the runner (a stub child stands in for its process), loses the app
// page, asks for recovery and expects the new app window embedded and answered PASS.
// An adopted browser whose recorded window is gone gets a new one the same way.
#include <chrono>

#include "fixture.hpp"
#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_chrome_identity/page_target_health.hpp"
#include "qiv_pc_control/embedded_browser/browser_launch.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"

namespace qiv_pc_control::test {
namespace {
namespace ci = qiv_pc_chrome_identity;
using qiv::Json;

// Each call looks up the browser-level DevTools socket from /json/version, sends one command on a
// fresh connection and closes it, so no connection outlives the call.
Json browser_call(const std::string& method, const Json& params) {
  const Json version = ci::fetch_cdp_json("/json/version");
  auto ws = qiv::platform::websocket_connect(version["webSocketDebuggerUrl"].get<std::string>(), 10.0, 10.0);
  Json result = qiv_single_bet_test_v1_5::cdp_call(*ws, method, params, nullptr, 20);
  ws->close();
  return result;
}

// Only live page targets on the site host count, so the blank tab opened below is never included.
Json site_pages() { return ci::list_live_qiv_page_targets(ci::fetch_cdp_json("/json/list"), qiv::settings::site_host()); }

TEST_F(EmbeddedBrowserE2E, TheRunnersRecoveryRequestGetsANewEmbeddedAppWindowAndPass) {
  App& app = show_app();
  ASSERT_TRUE(embedded_within(app, 30s)) << app.browser_status.toStdString() << "\n" << control_log();
  // Recovery is requested only after the first embed has settled, with no reveal still pending.
  ASSERT_TRUE(within(10s, [&] { return !app.chrome_reveal_pending; }));
  // A sleeping stub child in auto_proc plays the running runner process that the request comes
  // from.
  app.auto_proc = std::make_shared<StubRunner>();
  const long long browser = *app.chrome_pid;
  const long long old_window = static_cast<long long>(*app.chrome_hwnd);

  // The runner's part: a blank tab keeps the browser alive, the app page is lost,
  // the marker loses its binding and the request names what existed before.
  browser_call("Target.createTarget", Json{{"url", "about:blank"}});
  // Exactly one site page must exist before it is closed; its id is the one closed below.
  const Json before = site_pages();
  ASSERT_EQ(before.size(), 1u);
  // Old exchange files are cleared first, so an earlier response cannot satisfy the wait below.
  ci::clear_app_recovery_exchange();
  // The marker keeps its pid and browser but drops the window binding and target id and is no
  // longer app-mode verified, as after a lost page.
  ci::MarkerUpdate unbound;
  unbound.clear_window_binding = true;
  unbound.clear_target_id = true;
  unbound.app_mode_verified = false;
  ci::write_identity_marker(Json{{"pid", browser}, {"browser", ci::read_identity_marker().value_or(Json())["browser"]}},
                            unbound);
  // The request lists every target, the blank tab included, and every top-level window of the
  // browser, plus the recorded one, as old.
  Json old_targets = Json::array();
  for (const Json& t : ci::fetch_cdp_json("/json/list")) old_targets.push_back(t["id"]);
  Json old_hwnds = Json::array({old_window});
  for (const Json& w : ci::enum_chrome_top_level_windows(browser, true)) old_hwnds.push_back(w["hwnd"]);
  browser_call("Target.closeTarget", Json{{"targetId", before[0]["id"]}});
  // Wall-clock nanoseconds make a generation unique to this run, and the response must echo it
  // back.
  const long long generation =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  ci::write_app_recovery_request(Json{{"generation", generation},
                                      {"browser_pid", browser},
                                      {"requested_at", qiv::default_clock().unix_seconds()},
                                      {"old_target_ids", old_targets},
                                      {"old_hwnds", old_hwnds}});

  Json answer;
  // The wait passes only on a response carrying this generation; a missing field reads as 0, which
  // never equals a nanosecond timestamp.
  ASSERT_TRUE(within(25s, [&] {
    answer = ci::read_app_recovery_response().value_or(Json());
    return ci::whole_number_field_or_zero(answer, "generation") == generation;
  })) << control_log();
  ASSERT_EQ(answer["status"], "PASS") << answer.dump();
  EXPECT_EQ(answer["pid"], browser);
  // The new window must differ from the old one, sit under the host and become the app's current
  // window.
  const long long window = answer["window_hwnd"].get<long long>();
  EXPECT_NE(window, old_window);
  EXPECT_EQ(answer["host_hwnd"], app.host_hwnd);
  EXPECT_EQ(ci::window_parent(window), app.host_hwnd);
  EXPECT_EQ(app.chrome_hwnd, static_cast<unsigned long>(window));
  // Exactly one site page again, and it is the target the response names.
  const Json after = site_pages();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["id"], answer["target_id"]);

  // The marker is bound again to the new window and target and records the request's generation.
  const Json marker = ci::read_identity_marker().value_or(Json());
  EXPECT_EQ(marker["app_mode_verified"], true);
  EXPECT_EQ(marker["target_id"], answer["target_id"]);
  EXPECT_EQ(marker["window_hwnd"], window);
  EXPECT_EQ(marker["recovery_generation"], generation);

  const std::string log = control_log();
  // Log entries join their fields with CRLF; the same generation and pid must show a BEGIN entry
  // before the entry naming the new window.
  const std::string g = "generation=" + std::to_string(generation) + "\r\nPID=" + std::to_string(browser);
  const size_t begin = log.find(g + "\r\nresult=BEGIN");
  const size_t pass = log.find(g + "\r\nHWND=" + std::to_string(window));
  EXPECT_NE(begin, std::string::npos) << log;
  EXPECT_NE(pass, std::string::npos) << log;
  EXPECT_LT(begin, pass);

  // The status text returns to the embedded state once recovery has finished.
  ASSERT_TRUE(within(10s, [&] { return app.browser_status == "Chrome手机模式：已嵌入程序"; }));
  expect_page_shown_in_host(app.host_hwnd, after[0]["webSocketDebuggerUrl"].get<std::string>(), "app_window_recovery.png");
}

TEST_F(EmbeddedBrowserE2E, AnAdoptedBrowserWhoseRecordedWindowIsGoneIsInvokedOnceAndEmbedded) {
  // The test itself starts this browser on the dedicated port and profile, showing only a blank
  // page, so the window can adopt it.
  qiv::test::ChromiumProcess chrome(dedicated_browser_options("about:blank"));
  chrome.wait_page_target("about:blank");
  // An earlier window of this system embedded an app window that went with its host.
  ci::MarkerUpdate earlier;
  // The recorded window handle, marked as app-mode verified, stands for a window that went away
  // with its earlier host.
  earlier.window_hwnd = 0x7ffffff;
  earlier.app_mode_verified = true;
  ci::write_identity_marker(Json{{"pid", chrome.pid()}, {"browser", "Chrome/1"}}, earlier);

  App& app = show_app();
  ASSERT_TRUE(embedded_within(app, 40s)) << app.browser_status.toStdString() << "\n" << control_log();
  // No owned process means the browser was adopted, not launched.
  EXPECT_FALSE(app.chrome_proc);
  EXPECT_EQ(control_log().find("CreateProcess_PID"), std::string::npos);  // nothing launched
  // Invoked exactly once for the missing window.
  const std::string invoked = "generation=0\r\nPID=" + std::to_string(chrome.pid()) + "\r\nresult=BEGIN";
  const std::string log = control_log();
  const size_t first = log.find(invoked);
  EXPECT_NE(first, std::string::npos) << log;
  // Searching on from first + 1 finds no second BEGIN entry, so recovery ran exactly once.
  EXPECT_EQ(log.find(invoked, first + 1), std::string::npos) << log;
  ASSERT_TRUE(app.chrome_hwnd);
  EXPECT_EQ(ci::window_parent(static_cast<long long>(*app.chrome_hwnd)), app.host_hwnd);
  const Json pages = site_pages();
  ASSERT_EQ(pages.size(), 1u);
  const Json marker = ci::read_identity_marker().value_or(Json());
  EXPECT_EQ(marker["app_mode_verified"], true);
  EXPECT_EQ(marker["window_hwnd"], static_cast<long long>(*app.chrome_hwnd));
  EXPECT_EQ(marker["target_id"], pages[0]["id"]);
  expect_page_shown_in_host(app.host_hwnd, pages[0]["webSocketDebuggerUrl"].get<std::string>(), "adopted_window_recovery.png");
  // Closing the window leaves an adopted browser running.
  app.on_close();
  EXPECT_TRUE(chrome.alive());
}

}  // namespace
}  // namespace qiv_pc_control::test
