// The two operations on the embedded browser that no control calls: the page reload
// over the DevTools protocol (the document is really loaded again, the marker names
// the window and the page; no site page: the warning box), and embedding the window
// again.
#include "fixture.hpp"
#include "platform/window_tree.hpp"
#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_chrome_identity/page_target_health.hpp"
#include "qiv_pc_control/embedded_browser/page_reload.hpp"

namespace qiv_pc_control::test {
namespace {
namespace ci = qiv_pc_chrome_identity;

qiv::Json site_pages() {
  return ci::list_live_qiv_page_targets(ci::fetch_cdp_json("/json/list"), qiv::settings::site_host());
}

// The value of `expression` in the page (null when the page cannot be reached).
qiv::Json evaluate(const std::string& websocket_url, const std::string& expression) {
  try {
    auto ws = qiv::platform::websocket_connect(websocket_url, 10.0, 10.0);
    const qiv::Json reply = qiv_single_bet_test_v1_5::cdp_call(
        *ws, "Runtime.evaluate", qiv::Json{{"expression", expression}, {"returnByValue", true}}, nullptr, 20);
    ws->close();
    return reply.value("result", qiv::Json::object()).value("value", qiv::Json());  // the call gives the reply's result
  } catch (const std::exception&) {
    return qiv::Json();
  }
}

class PageReloadE2E : public EmbeddedBrowserE2E {
 protected:
  App& embedded_app() {
    App& app = show_app();
    app.prompts.show_warning = [this](QWidget*, const std::string& title, const std::string& message) {
      calls_.push_back("warning " + title + " " + message);
    };
    EXPECT_TRUE(embedded_within(app, 30s)) << app.browser_status.toStdString() << "\n" << control_log();
    process_events_for(2000);  // the site document has settled
    return app;
  }
};

TEST_F(PageReloadE2E, TheReloadLoadsTheSitePageAgainAndAPageElsewhereIsReported) {
  App& app = embedded_app();
  qiv::Json pages = site_pages();
  ASSERT_EQ(pages.size(), 1u) << pages.dump();
  const std::string page_socket = pages[0]["webSocketDebuggerUrl"];
  const std::string page_id = pages[0]["id"];
  ASSERT_EQ(evaluate(page_socket, "window.__qivMark = 7"), 7);
  // An older marker names some other page.
  ci::MarkerUpdate other;
  other.target_id = "OTHER-PAGE";
  ci::write_identity_marker(ci::read_identity_marker().value(), other);

  refresh_mobile_browser(app);
  EXPECT_TRUE(calls_.empty()) << calls_.front();
  // The document was loaded again: the mark set on the old one is gone.
  EXPECT_TRUE(within(15s, [&] { return evaluate(page_socket, "typeof window.__qivMark") == "undefined"; }));
  const qiv::Json marker = ci::read_identity_marker().value_or(qiv::Json());
  EXPECT_EQ(marker.value("target_id", ""), page_id);
  EXPECT_EQ(marker["window_hwnd"], static_cast<long long>(*app.chrome_hwnd));

  // The page has left the site (its host is another one): nothing is reloaded.
  ASSERT_FALSE(evaluate(page_socket, "location.href = 'about:blank'; 1").is_null());
  ASSERT_TRUE(within(15s, [] { return site_pages().empty(); }));
  refresh_mobile_browser(app);
  EXPECT_EQ(calls_, std::vector<std::string>{"warning 刷新失败 没有找到 PC 手机模式页面。"});
}

TEST_F(PageReloadE2E, ReembeddingForgetsTheWindowAndEmbedsTheSameBrowserAgain) {
  App& app = embedded_app();
  const long long pid = *app.chrome_pid;
  // The window has come loose from the host (what the operation is for): a top-level
  // window of the screen again.
  const auto windows = qiv::platform::make_window_api();
  ASSERT_TRUE(windows->reparent(*app.chrome_hwnd, 0, 0, 0));
  ASSERT_TRUE(windows->map(*app.chrome_hwnd));
  ASSERT_EQ(ci::window_parent(static_cast<long long>(*app.chrome_hwnd)), 0);
  std::vector<bool> cover_shown;
  int opens = 0;
  const auto open = app.parts.open_mobile_browser;
  app.parts.open_mobile_browser = [&](App& a) {
    ++opens;
    // When the browser is opened again the window is forgotten and the cover shows.
    cover_shown.push_back(!a.chrome_hwnd && a.chrome_reveal_pending && a.browser_loading_cover &&
                          a.browser_loading_cover->isVisible());
    return open(a);
  };
  reembed_mobile_browser(app);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(cover_shown, std::vector<bool>{true});
  EXPECT_TRUE(embedded_within(app, 30s)) << app.browser_status.toStdString();
  ASSERT_TRUE(app.chrome_hwnd && app.chrome_pid);
  EXPECT_EQ(*app.chrome_pid, pid);  // the same browser, not a new one
  EXPECT_EQ(dedicated_browsers(), std::set<long long>{pid});
  EXPECT_EQ(ci::window_parent(static_cast<long long>(*app.chrome_hwnd)), app.host_hwnd);
  EXPECT_TRUE(calls_.empty()) << calls_.front();
}

}  // namespace
}  // namespace qiv_pc_control::test
