// The main window launches the dedicated Chromium on the site simulator, proves it,
// embeds its app window in the browser host and ends it on close; a browser already
// running on the port is adopted, left running at close and embedded again by the
// next window.
#include "fixture.hpp"
#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_control/embedded_browser/browser_launch.hpp"
#include "qiv_pc_control/embedded_browser/launch_args.hpp"

namespace qiv_pc_control::test {
namespace {
namespace ci = qiv_pc_chrome_identity;

QRgb host_centre_pixel(long long host, const std::string& png) {
  qiv::test::X11Session x(shared_display().display());
  const auto info = x.window_info(static_cast<unsigned long>(host));
  EXPECT_TRUE(info);
  if (!info || !x.save_screenshot(png)) return 0;
  QImage shot(QString::fromStdString(png));
  return shot.pixel(info->x + info->width / 2, info->y + info->height / 2);
}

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

  // What the user sees: the site page (its background is #f2f2f2) inside the host.
  QRgb pixel = 0;
  within(10s, [&] {
    pixel = host_centre_pixel(app.host_hwnd, artifact("embedded_browser.png").string());
    return pixel == qRgb(0xf2, 0xf2, 0xf2);
  });
  EXPECT_EQ(pixel, qRgb(0xf2, 0xf2, 0xf2)) << std::hex << pixel;

  // Close: the owned browser is ended, no browser is left.
  const long long pid = *app.chrome_pid;
  app.on_close();
  EXPECT_NE(control_log().find("PID=" + std::to_string(pid) + "\r\nreason=CONTROL_SHUTDOWN\r\naction=TERMINATE_OWNED_PROCESS"),
            std::string::npos)
      << control_log();
  EXPECT_TRUE(within(5s, [] { return dedicated_browsers().empty(); }));
}

TEST_F(EmbeddedBrowserE2E, AnAdoptedBrowserIsEmbeddedLeftRunningAtCloseAndEmbeddedAgain) {
  qiv::test::ChromiumOptions options;
  options.headless = false;
  options.display = shared_display().display();
  options.debug_port = 9333;
  options.profile_dir = ci::PROFILE_DIR();
  options.host_rules = {"MAP " + qiv::settings::site_host() + " 127.0.0.1:" + std::to_string(site_->https_port())};
  options.start_url = "--app=" + qiv_url();
  options.extra_args = {std::string(qiv::platform::BROWSER_WINDOW_CLASS_SWITCH)};
  qiv::test::ChromiumProcess chrome(options);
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
