/*
 * Sends single DevTools target commands on the browser-level socket of the dedicated browser.
 * _browser_websocket_url checks the identity's socket address, and browser_command opens one
 * connection through the replaceable connect slot, makes one call and closes it. The create and
 * close commands are built on browser_command. Creating turns any failure into
 * PCPageTargetRecreateFailed with the cause nested; closing turns any failure into false.
 */
#include "qiv_pc_mobile_runner/browser_target_commands.hpp"

#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace qiv_pc_mobile_runner {

namespace ci = qiv_pc_chrome_identity;
using qiv_single_bet_test_v1_5::cdp_call;
using qiv_single_bet_test_v1_5::PendingEventQueue;

namespace {

constexpr const char* kUntrustedBrowserSocket = "Browser CDP没有返回可信的本机Browser WebSocket。";

// The port as written, when it is one: digits only and at most 65535.
std::optional<long> port_number(const std::string& digits) {
  // The five-digit limit keeps std::stol from overflowing, and the digit loop rejects signs and
  // blanks: "9333" passes, "65536" fails the range check, and an empty string means no port was
  // written.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  const long port = std::stol(digits);
  if (port > 65535) return std::nullopt;
  return port;
}

// One command on a browser-level socket of its own, closed on every way out.
Json browser_command(const Json& identity, const std::string& method, const Json& params) {
  const std::string url = _browser_websocket_url(identity);
  // The same 10 s limit is used both for connecting and for waiting on the answer.
  auto ws = browser_socket_connect_slot().get()(url, PC_TARGET_CREATE_TIMEOUT_SECONDS, PC_TARGET_CREATE_TIMEOUT_SECONDS);
  auto close = [&ws] {
    try {
      ws->close();
    } catch (const std::exception&) {
    }
  };
  try {
    // Events that arrive during the call go to this local queue and are dropped when the function
    // returns.
    PendingEventQueue pending;
    Json result = cdp_call(*ws, method, params, &pending, PC_TARGET_CREATE_TIMEOUT_SECONDS);
    close();
    return result;
  } catch (...) {
    close();
    throw;
  }
}

}  // namespace

qiv::HookSlot<BrowserSocketConnectFn>& browser_socket_connect_slot() {
  // The static slot is built on the first call, and its default connects with the platform
  // websocket.
  static qiv::HookSlot<BrowserSocketConnectFn> slot(
      [](const std::string& url, double connect_timeout, double receive_timeout) {
        return qiv::platform::websocket_connect(url, connect_timeout, receive_timeout);
      });
  return slot;
}

std::string _browser_websocket_url(const Json& identity) {
  const std::string text = ci::text_field(identity, "browser_websocket_url");
  const qiv::url::UrlParts parts = qiv::url::split(text);
  const std::optional<long> port = port_number(parts.port);
  const std::string host = qiv::text::casefold(parts.hostname);
  const bool trusted = port && parts.scheme == "ws" && (host == "127.0.0.1" || host == "localhost" || host == "::1") &&
                       *port == ci::PC_CDP_PORT && qiv::text::starts_with(parts.path, "/devtools/browser/");
  if (!trusted) throw PCPageTargetRecreateFailed(kUntrustedBrowserSocket);
  return text;
}

std::string _create_target_via_browser_ws(const Json& identity, const std::string& url) {
  Json result;
  try {
    // An empty url opens QIV_URL().
    result = browser_command(identity, "Target.createTarget", Json{{"url", url.empty() ? QIV_URL() : url}});
  } catch (const std::exception& error) {
    PCPageTargetRecreateFailed failure("Browser WebSocket Target.createTarget失败：" + error_kind_name(error) + "。");
    // Throws the failure with the caught exception attached as nested; the message itself names
    // only the error kind.
    std::throw_with_nested(failure);
  }
  const std::string target_id = ci::present_text_field(result, "targetId");
  if (target_id.empty()) throw PCPageTargetRecreateFailed("Target.createTarget未返回targetId。");
  return target_id;
}

bool _close_target_via_browser_ws(const Json& identity, const std::string& target_id) {
  try {
    const Json result = browser_command(identity, "Target.closeTarget", Json{{"targetId", target_id}});
    const Json* success = ci::field(result, "success");
    // Only a JSON boolean true under "success" counts; a missing field or any other type gives
    // false.
    return success && success->is_boolean() && success->get<bool>();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace qiv_pc_mobile_runner
