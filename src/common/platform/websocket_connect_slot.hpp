#pragma once
// The replaceable connect operation of the WebSocket client: websocket_connect
// (websocket.hpp) goes through this slot at every call, so a self-test can put a
// simulated browser endpoint behind every connection the code under test opens.
#include <memory>
#include <string>

#include "platform/websocket.hpp"
#include "util/hook_slot.hpp"

namespace qiv::platform {

using WebSocketConnectFn = std::unique_ptr<WebSocket>(const std::string& url, double connect_timeout_sec,
                                                      double receive_timeout_sec);

// The platform's own connect; the slot's initial value.
std::unique_ptr<WebSocket> websocket_connect_direct(const std::string& url, double connect_timeout_sec,
                                                    double receive_timeout_sec);

HookSlot<WebSocketConnectFn>& websocket_connect_slot();

}  // namespace qiv::platform
