#pragma once
// A plain TCP connection to a port on the IPv4 loopback address (127.0.0.1), with a
// time-out on connecting and on every wait for data. No proxy can apply: nothing but
// the address and the port is used. Windows: Winsock with select(); Linux: a
// non-blocking socket and poll().
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qiv::platform {

// A failed connection or wait; kind() is the short name of the failure's kind:
// "ConnectionRefusedError", "ConnectionResetError", "TimeoutError" or "OSError".
class LoopbackTcpError : public std::runtime_error {
 public:
  explicit LoopbackTcpError(std::string kind)
      : std::runtime_error("本机回环连接失败：" + kind), kind_(std::move(kind)) {}
  const std::string& kind() const { return kind_; }
  bool timed_out() const { return kind_ == "TimeoutError"; }

 private:
  std::string kind_;
};

class LoopbackTcp {
 public:
  virtual ~LoopbackTcp() = default;
  virtual void send_all(std::string_view bytes) = 0;
  // The next bytes that arrive; "" when the peer closed the connection.
  virtual std::string receive() = 0;
};

// Connects to 127.0.0.1:`port`; `timeout_seconds` bounds the connection and each later
// send or wait for data. Throws LoopbackTcpError.
std::unique_ptr<LoopbackTcp> connect_loopback_tcp(int port, double timeout_seconds);

}  // namespace qiv::platform
