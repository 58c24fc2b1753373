#pragma once
// A page socket over a socket that only remembers whether it was closed.
#include <memory>

#include "qiv_pc_mobile_runner/page_socket.hpp"

namespace qiv::test {

class ClosableSocket final : public platform::WebSocket {
 public:
  void send_text(const std::string&) override {}
  std::string receive_text() override { throw platform::WebSocketTimeout("no message"); }
  void set_receive_timeout(double seconds) override { timeout_ = seconds; }
  double receive_timeout() const override { return timeout_; }
  void close() override { open_ = false; }
  bool is_open() const override { return open_; }

 private:
  bool open_ = true;
  double timeout_ = 0.5;
};

inline std::shared_ptr<qiv_pc_mobile_runner::PageSocket> fake_page() {
  return std::make_shared<qiv_pc_mobile_runner::PageSocket>(std::make_unique<ClosableSocket>(), "ws://fake");
}

}  // namespace qiv::test
