#pragma once
// Phone navigation and the wait for the site session: a navigation entry clicked by its
// exact text (in the page, else tapped on the screen), the way into live football
// ("足球", then "滚球"), and the bounded wait that answers the quick-login pop-up,
// submits the saved login, navigates once and learns the session from the page's own
// requests. Every slot is looked up at the moment of its call; every time is read from
// qiv::default_clock().
#include <string>
#include <vector>

#include "platform/websocket.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"

namespace qiv_rule_runner_v3_5_auto {

inline constexpr const char* NAV_DUMP_FILE = "/sdcard/qiv_nav.xml";

// Taps the element whose text (else content description) equals one of `texts` after
// trimming, clickable nodes first, in a fresh dump; false on any failure.
bool _android_click_exact_text(const std::vector<std::string>& texts);

// The engine's value of the slot _click_nav_exact.
bool _click_nav_exact_direct(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending,
                             const std::vector<std::string>& texts);

// Clicks "足球" (then waits 1.5 s) and "滚球" (then 2.0 s); true when either worked.
bool _enter_football_live_for_session(qiv::platform::WebSocket& ws,
                                      qiv_single_bet_test_v1_5::PendingEventQueue* pending);

// True when uid, ver and the data address of the site session are learned, at once or
// before `timeout_sec` (extended after a login submit and after the navigation) runs
// out. The socket's failures other than a receive time-out, and a message that is not
// a JSON object, pass to the caller.
bool _wait_for_session_events(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending,
                              double timeout_sec = AUTO_LOGIN_SESSION_WAIT);

}  // namespace qiv_rule_runner_v3_5_auto
