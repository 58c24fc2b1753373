/*
 * Sorts exceptions caught in the runner loop. pc_is_data_channel_error recognises page-fetch
 * failures by their type alone. pc_loop_recovery_reason checks in a fixed order: a CDP time-out, a
 * WebSocket error, a low-level connection failure, a page-target health error, and then phrases in
 * the lowercased message that say the target is gone. It returns the reason string of the first
 * match. Peer message text is cut to 140 or 160 characters and made console-safe before it joins a
 * reason.
 */
#include "qiv_pc_mobile_runner/loop_routing.hpp"

#include <array>
#include <string_view>

#include <system_error>

#include "platform/loopback_tcp.hpp"
#include "platform/websocket.hpp"
#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch_errors.hpp"
#include "util/console_text.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {

namespace {

// Cuts the message to its first n characters and makes it fit one console line.
std::string head(std::string_view message, long long n) { return qiv::console_safe(qiv::text::slice(message, 0, n)); }

bool is_connection_kind(std::string_view kind) {
  return kind == "ConnectionRefusedError" || kind == "ConnectionResetError" || kind == "ConnectionAbortedError" ||
         kind == "BrokenPipeError";
}

// The kind name of a refused, reset or aborted connection or a broken pipe of the
// socket layer or the DevTools HTTP reader; none for any other failure.
std::optional<std::string> socket_connection_failure(const std::exception& error) {
  // The kind can come from three sources: the loopback TCP error, the DevTools HTTP failure, or a
  // system_error whose code connection_error_name can name. An unnamed code leaves the kind empty,
  // and the check below then fails.
  std::string kind;
  if (const auto* tcp = dynamic_cast<const qiv::platform::LoopbackTcpError*>(&error)) kind = tcp->kind();
  else if (const auto* http = dynamic_cast<const qiv_pc_chrome_identity::CdpHttpFailure*>(&error)) kind = http->kind();
  else if (const auto* sys = dynamic_cast<const std::system_error*>(&error)) {
    if (const char* name = qiv_single_bet_test_v1_5::connection_error_name(sys->code())) kind = name;
  }
  // Only the four connection kinds count; any other kind, such as a time-out kind, gives none.
  if (is_connection_kind(kind)) return kind;
  return std::nullopt;
}

}  // namespace

bool pc_is_data_channel_error(const std::exception& error) {
  return dynamic_cast<const qiv_single_bet_test_v1_5::PageFetchFailure*>(&error) != nullptr;
}

std::optional<std::string> pc_loop_recovery_reason(const std::exception& error) {
  const std::string message = error.what();
  const std::string lowered = qiv::text::lower(message);
  // Only a TimeoutError counts, and only when its lowercased message has the CDP time-out text or
  // runtime.evaluate. For example, "Runtime.Evaluate timed out" matches because of the
  // lowercasing. Other time-outs fall through to the later checks.
  if (dynamic_cast<const qiv::TimeoutError*>(&error) &&
      (qiv::text::contains(lowered, "cdp 调用超时") || qiv::text::contains(lowered, "runtime.evaluate")))
    return "CDP关键调用超时：" + head(message, 160);
  // Every WebSocketError counts, whatever its message, and its kind name leads the reason.
  if (const auto* ws = dynamic_cast<const qiv::platform::WebSocketError*>(&error))
    return "WebSocket失效：" + ws->kind() + ": " + head(message, 140);
  if (auto kind = socket_connection_failure(error))
    return "浏览器连接失效：" + *kind + ": " + head(message, 140);
  // Built once and shared by the type check and the phrase check that follow.
  const std::string target_reason = "CDP target/socket失效：" + error_kind_name(error) + ": " + head(message, 140);
  if (dynamic_cast<const PCPageTargetHealthError*>(&error)) return target_reason;
  // Matched against the lowercased message, so "Target Closed" matches too, and the first phrase
  // found ends the search.
  static constexpr std::array<std::string_view, 8> kGone{
      "target closed",  "target crashed",   "no target", "invalid target", "session closed",
      "websocket is already closed", "connection is already closed", "not connected"};
  for (std::string_view word : kGone)
    if (qiv::text::contains(lowered, word)) return target_reason;
  // None: the failure is not a loss of the browser connection.
  return std::nullopt;
}

}  // namespace qiv_pc_mobile_runner
