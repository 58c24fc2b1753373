#pragma once
// What the two console tools do before anything else: find the site page in the
// browser's DevTools target list, open its WebSocket, and wait until the page's own
// requests have shown the site session.
#include <memory>
#include <string>
#include <utility>

#include "platform/websocket.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/json_file.hpp"

namespace qiv_single_bet_test_v1_5 {

// The port and the request path of a DevTools list address; only plain http to the
// loopback interface (127.0.0.1 or localhost), else std::runtime_error.
std::pair<int, std::string> devtools_list_address(const std::string& url);

// The first target of type "page" whose address's host name is exactly the site host
// (qiv::url::hostname; a page that only carries the host in its path or query is
// not the site). Reads the list at CDP_URL(), which must be a plain http address on
// the loopback interface, within 5 s. Throws std::runtime_error ("没有找到 <host>
// 页面。…" when no page qualifies) or the DevTools client's failure.
qiv::Json get_target();

// The page's WebSocket with its pending queue.
struct PageChannel {
  std::unique_ptr<qiv::platform::WebSocket> ws;
  PendingEventQueue pending;
};

// Opens the target's webSocketDebuggerUrl (30 s to connect, no Origin header), sends
// "Network.enable" and sets the receive time-out to 0.5 s.
PageChannel open_page_channel(const qiv::Json& target);

// Prints its two opening lines, then reads the page's events (queued ones first) and
// feeds every "Network.requestWillBeSent" to learn_session until uid, ver and the data
// address are known ("[会话] 已取得。…"). Never reloads or clicks. Throws
// std::runtime_error after `timeout_sec` (by qiv::default_clock()), qiv::ConsoleStopped
// on a stop request, and passes on the socket's failures other than a receive
// time-out and a message that is not JSON.
void wait_for_session(qiv::platform::WebSocket& ws, PendingEventQueue& pending, double timeout_sec = 45);

}  // namespace qiv_single_bet_test_v1_5
