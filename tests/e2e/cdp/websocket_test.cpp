// The blocking WebSocket client against Chromium's DevTools endpoints.
#include "platform/websocket.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/site_page.hpp"

namespace qiv::test {
namespace {
namespace b = qiv_single_bet_test_v1_5;
using platform::WebSocketConnectionError;
using platform::WebSocketTimeout;

// The DevTools WebSocket URL of the shared page's target.
std::string page_ws_url() { return shared_site_page().site->page_target().value("webSocketDebuggerUrl", ""); }

TEST(WebSocketClient, WorksOnAPlainThreadWithoutAnEventLoop) {
  std::string url = page_ws_url();
  Json got;
  std::string failure;
  std::thread t([&] {
    try {
      // Judged by the time-out test below, the third argument is the receive time-out in seconds.
      auto ws = platform::websocket_connect(url, 5, 0.2);
      // No pending queue is passed, so events arriving during the call are not kept.
      got = b::cdp_call(*ws, "Runtime.evaluate", Json{{"expression", "6 * 7"}, {"returnByValue", true}}, nullptr, 10);
      ws->close();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  t.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(got["result"]["value"], 42);
}

TEST(WebSocketClient, ReceiveTimeOutIsItsOwnKindAndLeavesTheSocketUsable) {
  // With no CDP domain enabled nothing is sent unasked, so receive_text must wait out the 0.3 s
  // time-out.
  auto ws = platform::websocket_connect(page_ws_url(), 5, 0.3);  // no domain enabled: nothing arrives
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(ws->receive_text(), WebSocketTimeout);
  // A 250 ms lower bound leaves slack under the 0.3 s time-out.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
  EXPECT_TRUE(ws->is_open());
  Json r = b::cdp_call(*ws, "Runtime.evaluate", Json{{"expression", "'ok'"}, {"returnByValue", true}}, nullptr, 10);
  EXPECT_EQ(r["result"]["value"], "ok");
}

TEST(WebSocketClient, EverythingElseIsABrokenConnection) {
  auto& chrome = shared_site_page().site->chrome();
  // An unknown target: the handshake is refused.
  EXPECT_THROW(platform::websocket_connect("ws://127.0.0.1:" + std::to_string(chrome.debug_port()) +
                                               "/devtools/page/NO-SUCH-TARGET", 5),
               WebSocketConnectionError);
  // A closed socket.
  auto ws = platform::websocket_connect(page_ws_url(), 5, 0.2);
  ws->close();
  EXPECT_FALSE(ws->is_open());
  try {
    ws->receive_text();
    FAIL() << "receive on a closed socket";
  } catch (const WebSocketConnectionError& e) {
    EXPECT_NE(std::string(e.what()).find("already closed"), std::string::npos) << e.what();
  }
  EXPECT_THROW(ws->send_text("{}"), WebSocketConnectionError);
  // A socket used from a thread that did not open it.
  auto mine = platform::websocket_connect(page_ws_url(), 5, 0.2);
  bool refused = false;
  // The socket was opened on the test thread; receiving on another thread must throw
  // WebSocketConnectionError, and any other exception leaves refused false.
  std::thread([&] {
    try {
      mine->receive_text();
    } catch (const WebSocketConnectionError&) {
      refused = true;
    } catch (...) {
    }
  }).join();
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace qiv::test
