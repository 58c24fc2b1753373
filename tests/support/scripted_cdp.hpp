#pragma once
// A scripted DevTools peer for unit tests of one function: every cdp_call is recorded
// and answered by the test's handler (which may throw as the real call would).
#include <functional>
#include <string>
#include <vector>

#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/hook_slot.hpp"

namespace qiv::test {

struct CdpCallRecord {
  std::string method;
  Json params;
  double timeout;
};

class ScriptedCdp {
 public:
  using Handler = std::function<Json(const std::string& method, const Json& params)>;
  explicit ScriptedCdp(Handler handler)
      : handler_(std::move(handler)),
        hook_(qiv_single_bet_test_v1_5::cdp_call_slot(),
              [this](auto&, const std::string& method, const Json& params, auto*, double timeout,
                     const qiv_single_bet_test_v1_5::EventObserver&) {
                calls.push_back({method, params, timeout});
                return handler_(method, params);
              }) {}
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.method);
    return out;
  }
  std::vector<CdpCallRecord> calls;

 private:
  Handler handler_;
  ScopedHook<qiv_single_bet_test_v1_5::CdpCallFn> hook_;
};

// A socket that is never used: the scripted peer answers instead.
class UnusedSocket final : public platform::WebSocket {
 public:
  void send_text(const std::string&) override {}
  std::string receive_text() override { throw platform::WebSocketTimeout("no message"); }
  void set_receive_timeout(double) override {}
  double receive_timeout() const override { return 0.5; }
  void close() override {}
  bool is_open() const override { return true; }
};

}  // namespace qiv::test
