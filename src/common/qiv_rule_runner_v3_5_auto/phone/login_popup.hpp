#pragma once
// The site's quick-login pop-up on the phone (#C_alert_confirm with its "否" button
// #C_no_btn): a cheap DOM probe, and the real tap on the phone's screen found in a UI
// Automator dump, confirmed by the probe. Nothing here raises.
#include <optional>
#include <string>
#include <utility>

#include "platform/websocket.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"

namespace qiv_rule_runner_v3_5_auto {

inline constexpr const char* POPUP_DUMP_FILE = "/sdcard/qiv_window.xml";
inline constexpr double POPUP_NO_X_RATIO = 0.25333333333333335;  // 304 / 1200
inline constexpr double POPUP_NO_Y_RATIO = 0.9101123595505618;   // 2430 / 2670

struct PopupTapResult {
  int x = 0, y = 0;
  std::string mode;  // "bounds" or "verified_ratio"
};

// True when, in the top document or a readable iframe's, both elements are visible.
// Any failure gives false.
bool _exact_qiv_no_popup_visible_direct(qiv::platform::WebSocket& ws,
                                        qiv_single_bet_test_v1_5::PendingEventQueue* pending);

// (width, height) from "wm size", or nothing.
std::optional<std::pair<int, int>> _android_screen_size();
// The centre of "[x1,y1][x2,y2]" (rounded down), or nothing for malformed text or a box
// that encloses no area.
std::optional<std::pair<int, int>> _parse_bounds_center(const std::string* bounds);
std::optional<std::pair<int, int>> _parse_bounds_center(const std::string& bounds);

// Dumps the screen, finds the pop-up and its "否" button and taps it; nothing when
// nothing was tapped.
std::optional<PopupTapResult> _android_click_exact_qiv_no();

// Taps "否", waits 0.9 s and asks the probe slot. True only when that probe ran and
// saw the pop-up gone; a failed probe gives false.
bool _handle_login_popup_direct(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending);

}  // namespace qiv_rule_runner_v3_5_auto
