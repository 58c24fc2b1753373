#pragma once
// The phone Chrome's page that the phone mode works on: the choice among its page
// targets (a page whose host is exactly the site's first), the prepared DevTools
// connection to it, and the one trip back to the site's home page.
#include <memory>

#include "platform/websocket.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

inline constexpr const char* PHONE_NOT_SEEN = "ADB 看不到手机。请检查 USB 线、USB调试，以及手机上的“允许 USB 调试”。";
inline constexpr const char* PHONE_DEVTOOLS_LOST =
    "ADB 正常，但手机 Chrome DevTools 接口无法恢复；已自动重建9222并重启Chrome一次。";
inline constexpr const char* PHONE_NO_PAGE = "无法取得手机 Chrome 页面。";

// One page target record; std::runtime_error with one of the three texts above.
qiv::Json _choose_page_target();

// The page connection: an open WebSocket (receive time-out 0.5 s) with its own queue.
struct PhonePage {
  std::unique_ptr<qiv::platform::WebSocket> ws;
  qiv_single_bet_test_v1_5::PendingEventQueue pending;
};

// Chooses the target, opens its WebSocket (30 s), enables Network (must succeed) and
// Page (may fail).
PhonePage _connect_page();

// Sends the page to QIV_HOME_URL once (12 s) and waits 2.5 s; a failed navigation
// passes to the caller.
void _navigate_or_reload_qiv(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending);

}  // namespace qiv_rule_runner_v3_5_auto
