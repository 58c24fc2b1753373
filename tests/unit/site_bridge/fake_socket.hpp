#pragma once
// A scripted page socket for unit tests of single functions: hands out the queued
// messages, then reports receive time-outs; records what was sent.
#include <deque>
#include <string>
#include <vector>

#include "platform/websocket.hpp"

namespace qiv::test {

class FakeSocket : public platform::WebSocket {
 public:
  std::deque<std::string> incoming;
  std::vector<std::string> sent;
  bool broken = false;  // every call fails as a lost connection
  int receives = 0;

  void send_text(const std::string& text) override {
    if (broken) throw platform::WebSocketConnectionError("websocket is already closed");
    sent.push_back(text);
  }
  std::string receive_text() override {
    ++receives;
    if (broken) throw platform::WebSocketConnectionError("websocket is already closed");
    if (incoming.empty()) throw platform::WebSocketTimeout("receive timed out");
    std::string m = incoming.front();
    incoming.pop_front();
    return m;
  }
  void set_receive_timeout(double) override {}
  double receive_timeout() const override { return 0.0; }
  void close() override {}
  bool is_open() const override { return !broken; }
};

}  // namespace qiv::test
