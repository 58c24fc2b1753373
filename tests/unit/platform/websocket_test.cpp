// Connection failures of the blocking WebSocket client that need no browser.
#include "platform/websocket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "support/sim_process.hpp"

namespace qiv::platform {
namespace {

TEST(WebSocketConnect, FailuresAreConnectionErrors) {
  int closed = qiv::test::free_port();
  EXPECT_THROW(websocket_connect("ws://127.0.0.1:" + std::to_string(closed) + "/x", 2), WebSocketConnectionError);
  EXPECT_THROW(websocket_connect("http://127.0.0.1:1/x", 2), WebSocketConnectionError);
  EXPECT_THROW(websocket_connect("not a url", 2), WebSocketConnectionError);
  // A plain HTTP server answers the handshake with something else.
  qiv::test::SimProcess sim("echo_sim.py");
  EXPECT_THROW(websocket_connect("ws://127.0.0.1:" + std::to_string(sim.control_port()) + "/", 5),
               WebSocketConnectionError);
}

TEST(WebSocketConnect, SilentPeerEndsAtTheConnectTimeout) {
  // Listens but never accepts or answers: the handshake can only time out.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  auto t0 = std::chrono::steady_clock::now();
  try {
    websocket_connect("ws://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/", 0.5);
    ADD_FAILURE() << "connected to a silent peer";
  } catch (const WebSocketConnectionError& e) {
    EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  ::close(fd);
}

}  // namespace
}  // namespace qiv::platform
