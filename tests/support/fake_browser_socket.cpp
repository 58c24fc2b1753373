/*
 * Every command sent is decoded and recorded. The responder for its method then queues the
 * messages it returns.
 */
#include "support/fake_browser_socket.hpp"

namespace qiv::test {

Json FakeBrowserSocket::reply(const Json& command, const Json& result) {
  // at() requires the command to carry an "id". The sessionId is copied so the reply lands in the
  // command's session.
  Json r = {{"id", command.at("id")}, {"result", result}};
  if (command.contains("sessionId")) r["sessionId"] = command["sessionId"];
  return r;
}

Json FakeBrowserSocket::error_reply(const Json& command, const std::string& message) {
  Json r = {{"id", command.at("id")}, {"error", {{"code", -32000}, {"message", message}}}};
  if (command.contains("sessionId")) r["sessionId"] = command["sessionId"];
  return r;
}

void FakeBrowserSocket::send_text(const std::string& text) {
  Json command = Json::parse(text);
  sent.push_back(command);
  // A command with no method, or with no responder for its method, is recorded but gets no answer.
  auto it = responders_.find(command.value("method", std::string()));
  if (it == responders_.end()) return;
  for (const auto& m : it->second(command)) push(m);
}

std::string FakeBrowserSocket::receive_text() {
  ++receives;
  for (auto it = later_.begin(); it != later_.end();) {
    // A delayed message becomes due once the clock reaches its due time. For example,
    // push_after(200 ms) at t=0 is missed by a receive at t=0, which times out and moves the clock
    // to 500 ms; the next receive delivers it.
    if (clock_->monotonic() < it->first) {
      ++it;
      continue;
    }
    inbox_.push_back(std::move(it->second));
    it = later_.erase(it);
  }
  if (inbox_.empty()) {
    // With the default 0.5 s time-out, the clock moves on by 500 ms.
    clock_->advance(std::chrono::milliseconds(static_cast<long long>(timeout_ * 1000)));
    throw platform::WebSocketTimeout("no message");
  }
  std::string text = std::move(inbox_.front());
  inbox_.pop_front();
  return text;
}

std::vector<Json> FakeBrowserSocket::sent_of(const std::string& method) const {
  std::vector<Json> out;
  for (const auto& c : sent)
    if (c.value("method", std::string()) == method) out.push_back(c);
  return out;
}

}  // namespace qiv::test
