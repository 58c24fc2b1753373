// Which failures of a loop pass mean that the browser connection is gone.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/loopback_tcp.hpp"
#include "platform/websocket.hpp"
#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/loop_routing.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

// One way a loop pass can fail: raise throws the failure, and reason is the expected recovery
// text, or nullopt when the failure does not mean the connection is gone.
struct Case {
  const char* name;
  std::function<void()> raise;
  std::optional<std::string> reason;
  bool prefix = false;  // the reason only begins with the text given
};

// Covers the failure families that count as lost. A CDP time-out counts, but a plain TimeoutError
// without the marker does not. WebSocket time-outs and closes count, as do refused or reset
// connections and broken pipes. Target-closed or not-connected text counts in any case, but a
// loopback time-out does not.
TEST(LoopRecoveryReason, Table) {
  // A 200-character message, so the row below can check that only its first 140 characters are
  // kept.
  const std::string long_text(200, 'm');
  const std::vector<Case> cases{
      {"CDP time-out of Runtime.evaluate",
       [] { throw qiv_single_bet_test_v1_5::CdpTimeout("CDP 调用超时：Runtime.evaluate"); },
       "CDP关键调用超时：CDP 调用超时：Runtime.evaluate"},
      {"time-out naming neither marker", [] { throw qiv::TimeoutError("slow"); }, std::nullopt},
      {"WebSocket receive time-out", [] { throw platform::WebSocketTimeout("no message"); },
       "WebSocket失效：WebSocketTimeout: no message"},
      {"WebSocket closed", [] { throw platform::WebSocketConnectionError("closed"); },
       "WebSocket失效：WebSocketConnectionError: closed"},
      {"refused loopback connection", [] { throw platform::LoopbackTcpError("ConnectionRefusedError"); },
       "浏览器连接失效：ConnectionRefusedError: 本机回环连接失败：ConnectionRefusedError"},
      {"DevTools HTTP reset", [] { throw qiv_pc_chrome_identity::CdpHttpError("ConnectionResetError", "reset"); },
       "浏览器连接失效：ConnectionResetError: ", true},
      {"broken pipe", [] { throw std::system_error(std::make_error_code(std::errc::broken_pipe), "send"); },
       "浏览器连接失效：BrokenPipeError: send", true},
      {"loopback time-out is no connection failure", [] { throw platform::LoopbackTcpError("TimeoutError"); },
       std::nullopt},
      {"target closed in capitals", [] { throw std::runtime_error("Protocol: TARGET CLOSED"); },
       "CDP target/socket失效：runtime_error: Protocol: TARGET CLOSED"},
      {"not connected", [] { throw std::invalid_argument("socket not connected"); },
       "CDP target/socket失效：invalid_argument: socket not connected"},
      {"unrelated", [] { throw std::runtime_error("bad rule"); }, std::nullopt},
      {"long message is cut", [long_text] { throw platform::WebSocketConnectionError(long_text); },
       "WebSocket失效：WebSocketConnectionError: " + long_text.substr(0, 140)},
      {"peer text is made console-safe", [] { throw std::runtime_error("target closed\n[伪造] line"); },
       "CDP target/socket失效：runtime_error: target closed", true},
  };
  // Every raise throws, so each row's check runs inside the catch.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
    } catch (const std::exception& e) {
      const auto got = r::pc_loop_recovery_reason(e);
      // Exact rows compare the whole optional, so a nullopt row fails if any reason is produced.
      if (!c.prefix) {
        EXPECT_EQ(got, c.reason);
        continue;
      }
      ASSERT_TRUE(got);
      // rfind with position 0 matches only at the start, so this checks that the reason begins
      // with the expected text.
      EXPECT_EQ(got->rfind(*c.reason, 0), 0u) << *got;
      // Peer text must be cut at the first line break, so no part of a forged second line reaches
      // the console.
      EXPECT_EQ(got->find('\n'), std::string::npos) << *got;
    }
  }
}

}  // namespace
}  // namespace qiv::test
