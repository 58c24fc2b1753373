// The replaceable way every WebSocket connection is opened.
#include "platform/websocket.hpp"

namespace qiv::platform {

HookSlot<WebSocketConnectFn>& websocket_connect_slot() {
  static HookSlot<WebSocketConnectFn> slot(websocket_connect_direct);
  return slot;
}

std::unique_ptr<WebSocket> websocket_connect(const std::string& url, double connect_timeout_sec,
                                             double receive_timeout_sec) {
  return websocket_connect_slot().get()(url, connect_timeout_sec, receive_timeout_sec);
}

}  // namespace qiv::platform
