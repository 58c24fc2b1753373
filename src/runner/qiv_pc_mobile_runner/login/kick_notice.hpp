#pragma once
// The site's forced-logout notice (shown when the account logs in elsewhere): a strict
// read-only probe, and its acknowledgement, which clicks the notice's confirm button
// only while the notice is proven and then proves that it is gone and that the login
// button is really clickable.
#include <string>

#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

// A probe state, and a login state of the page with the same text.
inline constexpr const char* KICK_ACK_REQUIRED = "KICK_ACK_REQUIRED";

// The probe expression: kick_notice.js's helpers and the call of qivKickAckDetails().
// Other page scripts that need the same facts include kick_notice.js themselves.
std::string kick_ack_probe_script();

// PCKickAckDetails: {state, blockingVisible, loginClickable} and, when #alert_kick
// exists, rootVisible, classPopupKick, classOn, inViewport, semantic, buttonVisible,
// buttonHit. Through _pc_eval (6 s), whose errors pass unchanged; a value that is not
// a map throws std::runtime_error "踢线遮罩证据格式无效".
qiv::Json pc_kick_ack_details(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

// Probe, click (only when strictly proven), then probe until the notice is gone and
// #btn_login is clickable or the attempt's share of `timeout_sec` ran out; at most two
// attempts (`max_attempts` clamped to 1..2). True with the line
// "[PC登录状态] 踢线确认遮罩已消失，#btn_login 已成为真实可点击目标。". Catches nothing.
// Waits on qiv::default_clock().
bool pc_acknowledge_kick(qiv::platform::WebSocket& ws, PendingEventQueue* pending, double timeout_sec = 6.0,
                         double max_attempts = 2);

}  // namespace qiv_pc_mobile_runner
