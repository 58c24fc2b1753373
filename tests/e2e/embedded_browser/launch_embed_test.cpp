// The main window launches the dedicated Chromium on the site simulator, proves it,
// embeds its app window in the browser host and ends it on close; a browser already
// running on the port is adopted, left running at close and embedded again by the
// next window.
#include "fixture.hpp"
#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_control/embedded_browser/browser_launch.hpp"
#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "qiv_pc_chrome_identity/page_target_health.hpp"
#include "qiv_pc_control/embedded_browser/launch_args.hpp"

namespace qiv_pc_control::test {
namespace {
namespace ci = qiv_pc_chrome_identity;

TEST_F(EmbeddedBrowserE2E, LaunchEmbedsTheAppWindowAndCloseEndsTheOwnedBrowser) {
  App& app = show_app();
  ASSERT_TRUE(embedded_within(app, 30s)) << app.browser_status.toStdString() << "\n" << control_log();
  EXPECT_TRUE(calls_.empty()) << (calls_.empty() ? "" : calls_.front());  // no error box

  // One browser, started with the app-mode command line at the hidden position.
  ASSERT_TRUE(app.chrome_pid && app.chrome_proc && app.chrome_hwnd);
  // (a short-lived second process of the browser may still be on its way out)
  EXPECT_TRUE(within(5s, [&] { return dedicated_browsers() == std::set<long long>{*app.chrome_pid}; }))
      << dedicated_browsers().size();
  EXPECT_EQ(*app.chrome_pid, app.chrome_proc->pid());
  EXPECT_EQ(proc_cmdline(*app.chrome_pid),
            mobile_chrome_app_args(qiv::platform::BROWSER_EXECUTABLE.data(), qiv_url(), {-1840, -1700},
                                   chrome_launch_extras()));
  EXPECT_NE(control_log().find("CreateProcess_PID=" + std::to_string(*app.chrome_pid) + "\r\nresult=CREATED"),
            std::string::npos);

  // The marker holds the first binding; the window sits in the host, shown.
  const qiv::Json marker = ci::read_identity_marker().value_or(qiv::Json());
  EXPECT_EQ(marker["pid"], *app.chrome_pid);
  EXPECT_EQ(marker["window_hwnd"], static_cast<long long>(*app.chrome_hwnd));
  EXPECT_EQ(marker["host_hwnd"], app.host_hwnd);
  EXPECT_FALSE(marker.value("target_id", "").empty());
  EXPECT_EQ(marker["app_mode_verified"], true);
  EXPECT_EQ(marker["recovery_generation"], 0);
  EXPECT_EQ(ci::window_parent(static_cast<long long>(*app.chrome_hwnd)), app.host_hwnd);
  EXPECT_FALSE(app.chrome_reveal_pending);

  // The bound page is the settled one: after the site document has loaded, its
  // target is still the one live site page of the browser.
  process_events_for(2000);
  const qiv::Json pages = ci::list_live_qiv_page_targets(ci::fetch_cdp_json("/json/list"), qiv::settings::site_host());
  ASSERT_EQ(pages.size(), 1u) << pages.dump();
  EXPECT_EQ(pages[0]["id"], marker["target_id"]);

  // What the user sees: the page, painted over the DevTools protocol, inside the host.
  expect_page_shown_in_host(app.host_hwnd, pages[0]["webSocketDebuggerUrl"].get<std::string>(), "embedded_browser.png");

  // Close: the owned browser is ended, no browser is left.
  const long long pid = *app.chrome_pid;
  app.on_close();
  EXPECT_NE(control_log().find("PID=" + std::to_string(pid) + "\r\nreason=CONTROL_SHUTDOWN\r\naction=TERMINATE_OWNED_PROCESS"),
            std::string::npos)
      << control_log();
  EXPECT_TRUE(within(5s, [] { return dedicated_browsers().empty(); }));
}

TEST_F(EmbeddedBrowserE2E, AnAdoptedBrowserIsEmbeddedLeftRunningAtCloseAndEmbeddedAgain) {
  qiv::test::ChromiumProcess chrome(dedicated_browser_options("--app=" + qiv_url()));
  chrome.wait_page_target(qiv_url());
  long long window = 0;
  ASSERT_TRUE(within(20s, [&] {
    const qiv::Json windows = ci::enum_chrome_top_level_windows(chrome.pid(), false);
    if (windows.size() == 1) window = windows[0]["hwnd"];
    return window != 0;
  }));
  // An earlier window of this system proved that window and left the browser running.
  ci::MarkerUpdate earlier;
  earlier.window_hwnd = window;
  earlier.app_mode_verified = true;
  ci::write_identity_marker(qiv::Json{{"pid", chrome.pid()}, {"browser", "Chrome/1"}}, earlier);

  {
    App& app = show_app();
    ASSERT_TRUE(embedded_within(app, 30s)) << app.browser_status.toStdString() << "\n" << control_log();
    EXPECT_EQ(app.chrome_hwnd, static_cast<unsigned long>(window));
    EXPECT_EQ(ci::window_parent(window), app.host_hwnd);
    EXPECT_FALSE(app.chrome_proc);
    EXPECT_EQ(control_log().find("CreateProcess_PID"), std::string::npos);  // nothing launched
    app.on_close();
  }
  EXPECT_NE(control_log().find("PID=" + std::to_string(chrome.pid()) + "\r\nreason=CONTROL_SHUTDOWN\r\naction=NO_OWNED_PROCESS"),
            std::string::npos)
      << control_log();
  process_events_for(300);
  EXPECT_TRUE(chrome.alive());
  EXPECT_EQ(ci::window_pid(window), chrome.pid());
  EXPECT_EQ(ci::window_parent(window), 0);  // back on the root

  app_.reset();
  delete root_.data();
  App& next = show_app();
  ASSERT_TRUE(embedded_within(next, 30s)) << next.browser_status.toStdString() << "\n" << control_log();
  EXPECT_EQ(next.chrome_hwnd, static_cast<unsigned long>(window));
  EXPECT_EQ(ci::window_parent(window), next.host_hwnd);
  EXPECT_EQ(dedicated_browsers(), (std::set<long long>{chrome.pid()}));
}

}  // namespace
}  // namespace qiv_pc_control::test
