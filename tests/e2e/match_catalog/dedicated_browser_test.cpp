// The catalog through the real dedicated-browser gate: Chromium started as the control
// program starts it (app mode on port 9333 with the program's profile, headed under
// Xvfb), its identity marker naming one of its windows, the site simulator behind it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/window_tree.hpp"
#include "qiv_match_catalog/catalog_cache.hpp"
#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "support/chromium_harness.hpp"
#include "support/error_message.hpp"
#include "support/user_data_test.hpp"
#include "util/settings.hpp"

namespace qiv::test {
namespace {

namespace mc = qiv_match_catalog;
namespace ci = qiv_pc_chrome_identity;

class CatalogDedicatedBrowser : public UserDataTest {};

TEST_F(CatalogDedicatedBrowser, TheVerifiedBrowsersSitePageIsRead) {
  XvfbDisplay x;
  env_.set("DISPLAY", x.display());
  ChromiumOptions options;
  options.headless = false;
  options.display = x.display();
  options.debug_port = 9333;
  options.profile_dir = ci::PROFILE_DIR();
  options.start_url = "--app=https://" + settings::site_host() + "/";
  options.extra_args = {std::string(platform::BROWSER_WINDOW_CLASS_SWITCH)};
  SiteBrowser site(options);
  const long long pid = site.chrome().pid();
  const Json page = site.page_target(std::chrono::seconds(60));
  {
    // A browser that has just started may answer its first command slowly.
    auto ws = site.connect_page();
    qiv_single_bet_test_v1_5::cdp_call(*ws, "Runtime.evaluate", Json{{"expression", "1"}}, nullptr, 60);
  }

  mc::_reset_catalog_cache_for_tests();
  qiv_single_bet_test_v1_5::clear_site_session();
  mc::CatalogFetchOptions fetch;
  fetch.expected_pid = pid;
  fetch.source = "GUI";
  // No marker yet: the gate refuses, and nothing is read.
  EXPECT_EQ(error_message<ci::ChromeIdentityError>([&] { mc::fetch_current_match_catalog(fetch); }),
            "9333 虽由符合参数的 Chrome 监听，但没有当前 V3 控制中心的身份记录。");

  const Json plain = ci::validate_dedicated_browser({.expected_pid = pid});
  long long window = 0;
  for (int i = 0; i < 200 && window == 0; ++i) {
    const Json windows = ci::enum_chrome_top_level_windows(pid, false);
    if (!windows.empty()) window = windows[0]["hwnd"].get<long long>();
    else std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(window, 0);
  ci::MarkerUpdate update;
  update.window_hwnd = Json(window);
  ci::write_identity_marker(Json{{"pid", pid}, {"browser", plain["browser"]}}, update);

  const mc::CatalogFetchResult result = mc::fetch_current_match_catalog(fetch);
  EXPECT_EQ(result.cache_state, "refreshed");
  EXPECT_EQ(result.target_id, page["id"]);
  EXPECT_GT(result.live_count, 0);
  EXPECT_GT(result.final_count, 0);
  fetch.expected_pid = pid + 1;
  EXPECT_EQ(error_message<ci::ChromeIdentityError>([&] { mc::fetch_current_match_catalog(fetch); }),
            "V3 启动的 Chrome PID " + std::to_string(pid + 1) + " 与 9333 监听 PID " + std::to_string(pid) + " 不一致。");
  mc::_reset_catalog_cache_for_tests();
  qiv_single_bet_test_v1_5::clear_site_session();
}

}  // namespace
}  // namespace qiv::test
