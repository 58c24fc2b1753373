#pragma once
// The dedicated browser's own DevTools socket ("/devtools/browser/..."), trusted only on
// the loopback host and the dedicated port, and the two target commands sent on it: one
// short-lived socket per command (10 s to connect and to answer, a queue of its own),
// closed in every case.
#include <memory>
#include <string>

#include "platform/websocket.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

using qiv::Json;

inline constexpr double PC_TARGET_CREATE_TIMEOUT_SECONDS = 10;

// The identity's "browser_websocket_url" unchanged when its scheme is "ws", its host
// (case-folded, IPv6 without brackets) is "127.0.0.1", "localhost" or "::1", its port
// is written and is 9333 and its path starts with "/devtools/browser/"; otherwise, a
// malformed, non-numeric or out-of-range port included, PCPageTargetRecreateFailed
// "Browser CDP没有返回可信的本机Browser WebSocket。".
std::string _browser_websocket_url(const Json& identity);

// Opens a new page target on `url` (the site root when empty) and returns its id.
// PCPageTargetRecreateFailed "Browser WebSocket Target.createTarget失败：<kind>。" for any
// failure of the socket or the command, "Target.createTarget未返回targetId。" for a reply
// without id. Not used by the runner's own roads.
std::string _create_target_via_browser_ws(const Json& identity, const std::string& url = {});

// True only when the browser confirms the close; every failure is false.
bool _close_target_via_browser_ws(const Json& identity, const std::string& target_id);

// Opens the browser-level socket (url, connect and receive time-out); replaceable for
// tests.
using BrowserSocketConnectFn = std::unique_ptr<qiv::platform::WebSocket>(const std::string& url, double connect_timeout,
                                                                         double receive_timeout);
qiv::HookSlot<BrowserSocketConnectFn>& browser_socket_connect_slot();

}  // namespace qiv_pc_mobile_runner
