#pragma once
// A scriptable browser-level DevTools socket on virtual time: a responder per CDP
// method answers the commands sent to it, tests push events, and a receive with
// nothing queued moves the fake clock on by the receive time-out and times out.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/websocket.hpp"
#include "util/clock.hpp"
#include "util/json_file.hpp"

namespace qiv::test {

class FakeBrowserSocket final : public platform::WebSocket {
 public:
  // The messages that arrive after one command (usually its reply).
  using Responder = std::function<std::vector<Json>(const Json& command)>;

  explicit FakeBrowserSocket(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}

  void on(const std::string& method, Responder responder) { responders_[method] = std::move(responder); }
  void push(const Json& message) { inbox_.push_back(json::dump(message, -1)); }
  void push_raw(const std::string& text) { inbox_.push_back(text); }
  // A message that arrives once the fake clock has moved on by `delay` from now.
  void push_after(std::chrono::milliseconds delay, const Json& message) {
    later_.emplace_back(clock_->monotonic() + delay, json::dump(message, -1));
  }

  // The reply to `command` with `result`, in the command's session.
  static Json reply(const Json& command, const Json& result = Json::object());
  static Json error_reply(const Json& command, const std::string& message);

  void send_text(const std::string& text) override;
  std::string receive_text() override;
  void set_receive_timeout(double seconds) override { timeout_ = seconds; }
  double receive_timeout() const override { return timeout_; }
  void close() override { open_ = false; }
  bool is_open() const override { return open_; }

  // Every command sent, decoded, in order; and those of one method.
  std::vector<Json> sent;
  std::vector<Json> sent_of(const std::string& method) const;
  size_t receives = 0;

 private:
  std::shared_ptr<FakeClock> clock_;
  std::map<std::string, Responder> responders_;
  std::deque<std::string> inbox_;
  std::vector<std::pair<Clock::SteadyTime, std::string>> later_;
  double timeout_ = 0.5;
  bool open_ = true;
};

// Makes a fake clock the process-wide one while it lives.
class ScopedFakeClock {
 public:
  ScopedFakeClock() : clock(std::make_shared<FakeClock>()), previous_(set_default_clock(clock)) {}
  ~ScopedFakeClock() { set_default_clock(previous_); }
  ScopedFakeClock(const ScopedFakeClock&) = delete;
  ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;
  double seconds() const {
    return std::chrono::duration<double>(clock->monotonic().time_since_epoch()).count();
  }
  std::shared_ptr<FakeClock> clock;

 private:
  std::shared_ptr<Clock> previous_;
};

}  // namespace qiv::test
