#pragma once
// A blocking WebSocket client (RFC 6455) for the DevTools endpoints of the browser:
// connect with a time-out and without an Origin header, send one text message,
// receive one text message with a time-out, close.
//
// Failures come in two kinds: WebSocketTimeout when a receive waited its whole
// time-out without a message (the connection is still usable), and
// WebSocketConnectionError for everything else (connect refused or timed out,
// handshake refused, connection lost or closed); both derive from WebSocketError.
//
// A socket belongs to the thread that opened it: use and destroy it there. Calls
// from another thread fail with WebSocketConnectionError instead of corrupting it.
#include <memory>
#include <string>

#include "util/errors.hpp"
#include "util/hook_slot.hpp"

namespace qiv::platform {

class WebSocketError : public Failure {
 public:
  WebSocketError(const std::string& kind, const std::string& message) : Failure(message), kind_(kind) {}
  // Name of the failure's kind ("WebSocketTimeout", "WebSocketConnectionError").
  const std::string& kind() const { return kind_; }

 private:
  std::string kind_;
};

class WebSocketTimeout : public WebSocketError {
 public:
  explicit WebSocketTimeout(const std::string& message) : WebSocketError("WebSocketTimeout", message) {}
};

class WebSocketConnectionError : public WebSocketError {
 public:
  explicit WebSocketConnectionError(const std::string& message)
      : WebSocketError("WebSocketConnectionError", message) {}
};

class WebSocket {
 public:
  virtual ~WebSocket() = default;
  // Queues one text frame and pushes it out as far as possible without blocking.
  virtual void send_text(const std::string& text) = 0;
  // The next text message; waits up to receive_timeout() seconds.
  virtual std::string receive_text() = 0;
  virtual void set_receive_timeout(double seconds) = 0;
  virtual double receive_timeout() const = 0;
  // Closes politely (waits briefly for the peer's close); idempotent.
  virtual void close() = 0;
  virtual bool is_open() const = 0;
};

// Opens a ws:// (or wss://) connection. No proxy is used and no Origin header is
// sent. Throws WebSocketConnectionError when it is not open within connect_timeout.
// Goes through websocket_connect_slot() (looked up at each call), whose initial value
// is the system's websocket_connect_direct.
std::unique_ptr<WebSocket> websocket_connect(const std::string& url, double connect_timeout_sec = 10.0,
                                             double receive_timeout_sec = 0.5);
std::unique_ptr<WebSocket> websocket_connect_direct(const std::string& url, double connect_timeout_sec,
                                                    double receive_timeout_sec);
using WebSocketConnectFn = std::unique_ptr<WebSocket>(const std::string& url, double connect_timeout_sec,
                                                      double receive_timeout_sec);
// The replaceable connect: a self-test can put a simulated browser endpoint behind every
// connection the code under test opens.
HookSlot<WebSocketConnectFn>& websocket_connect_slot();

}  // namespace qiv::platform
