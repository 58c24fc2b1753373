#pragma once
// The runner's page connection: a WebSocket to the one trusted site page that carries
// what the runner knows about it, the target generation it was bound at and the address
// it was opened on. The generation travels with the socket itself, so a stale socket is
// recognised wherever it is used.
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/websocket.hpp"

namespace qiv_pc_mobile_runner {

class PageSocket final : public qiv::platform::WebSocket {
 public:
  explicit PageSocket(std::unique_ptr<qiv::platform::WebSocket> inner, std::string bound_url = {})
      : inner_(std::move(inner)), bound_url_(std::move(bound_url)) {}

  void send_text(const std::string& text) override { inner_->send_text(text); }
  std::string receive_text() override { return inner_->receive_text(); }
  void set_receive_timeout(double seconds) override { inner_->set_receive_timeout(seconds); }
  double receive_timeout() const override { return inner_->receive_timeout(); }
  void close() override { inner_->close(); }
  bool is_open() const override { return inner_->is_open(); }

  // The DevTools WebSocket address the socket was opened on.
  const std::string& bound_url() const { return bound_url_; }
  // The target generation recorded when the socket was bound; none for a socket that
  // was never bound (it counts as current).
  std::optional<long long> target_generation() const { return generation_; }
  void set_target_generation(long long generation) { generation_ = generation; }

 private:
  std::unique_ptr<qiv::platform::WebSocket> inner_;
  std::string bound_url_;
  std::optional<long long> generation_;
};

// Closes `ws` when there is one; a failure of the close is ignored.
inline void close_page_socket_quietly(qiv::platform::WebSocket* ws) {
  if (!ws) return;
  try {
    ws->close();
  } catch (const std::exception&) {
  }
}

}  // namespace qiv_pc_mobile_runner
