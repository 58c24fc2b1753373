#pragma once
// The business gate before every market read: only a page proven logged in (by its
// visible site shell, or by authenticated market data after two unclear looks) lets the
// caller go on; every other page stops it with the engine's BrowserRecoveryNeeded.
// Also the boolean view of the login form and the verified rebinding of the page socket
// used while a submitted login is in its transition window.
#include <string>

#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

// The pause before a first unclear page is classified again.
inline constexpr double PC_CRITICAL_CHECK_RETRY_DELAY = 0.15;

// The "LOGGED_IN" record that proved the login. Throws BrowserRecoveryNeeded with
// "PC 网页登录状态=<state>", "检测到QIV网站维护页", "PC 网页需要完成站点重新登入确认" or
// "PC 关键登录状态连续无法确认：<reason>"; the page-target generation error and errors of
// the classification pass out unchanged.
qiv::Json pc_normal_page_check(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

// True when the login form can take a submit, false when the page is logged in;
// PCMaintenanceWait or PCLoginStateUnknown (with the record as details) otherwise.
bool pc_login_form_visible(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

// Binds the trusted site page again (connect_page), closes the old socket and prints
// the "[PC登录过渡] 已重新核验并绑定 V3 target：…" line. A page-target failure of the
// binding forgets the old binding before it passes out.
PageSession _pc_rebind_verified_target(qiv::platform::WebSocket* old_ws, const std::string& reason);

}  // namespace qiv_pc_mobile_runner
