/*
 * Picks the phone Chrome page to drive and opens a DevTools WebSocket to it. _choose_page_target
 * runs the ADB recovery ladder first, lists page targets, relaunches Chrome once if none are
 * listed, and prefers a page on the site's host; _connect_page then enables the domains and
 * shortens the receive time-out.
 */
#include "qiv_rule_runner_v3_5_auto/phone/page_connection.hpp"

#include <chrono>
#include <iostream>
#include <stdexcept>

#include "qiv_rule_runner_v3_5_auto/page_session.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/adb_bridge.hpp"
#include "util/clock.hpp"
#include "util/json_value.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

namespace core = qiv_single_bet_test_v1_5;
using qiv::Json;

Json listed_pages() {
  try {
    return _cdp_targets();
  } catch (const std::exception&) {
    // Failures read as an empty list, so the relaunch step in _choose_page_target still gets its
    // chance.
    return Json::array();
  }
}

// The first page whose host is exactly the site's; else the first page listed.
Json pick(const Json& pages) {
  for (const Json& t : pages)
    if (url_is_site(qiv::json::member_text(t, "url"))) return t;
  // Callers pass only a non-empty list, which front() requires.
  return pages.front();
}

}  // namespace

Json _choose_page_target() {
  if (!_ensure_cdp_available())
    throw std::runtime_error(_adb_device_ready() ? PHONE_DEVTOOLS_LOST : PHONE_NOT_SEEN);
  Json pages = listed_pages();
  if (pages.empty()) {
    _launch_qiv_chrome();
    phone_pause(3.0);
    _rebuild_cdp_forward();
    phone_pause(1.0);
    pages = listed_pages();
    if (pages.empty()) throw std::runtime_error(PHONE_NO_PAGE);
  }
  return pick(pages);
}

PhonePage _connect_page() {
  const Json target = _choose_page_target();
  const std::string ws_url = qiv::json::member_text(target, "webSocketDebuggerUrl");
  if (ws_url.empty()) throw std::runtime_error("手机 Chrome 页面没有 webSocketDebuggerUrl。");
  PhonePage page;
  page.ws = qiv::platform::websocket_connect(ws_url, 30, 30);
  core::cdp_call(*page.ws, "Network.enable", Json::object(), &page.pending);
  try {
    core::cdp_call(*page.ws, "Page.enable", Json::object(), &page.pending);
  } catch (const std::exception&) {
  }
  // The short receive time-out is set only after both enable calls have run on the connection's
  // opening settings.
  page.ws->set_receive_timeout(0.5);
  return page;
}

void _navigate_or_reload_qiv(qiv::platform::WebSocket& ws, core::PendingEventQueue* pending) {
  std::cout << "[自动登录] 原会话不可用，正在重新载入 QIV 首页并自动登录……" << std::endl;
  core::cdp_call(ws, "Page.navigate", Json{{"url", QIV_HOME_URL()}}, pending, 12);
  phone_pause(2.5);
}

}  // namespace qiv_rule_runner_v3_5_auto
