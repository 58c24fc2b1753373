/*
 * Finds the site's page in the DevTools target list, opens a CDP channel to it and waits until the
 * page's own traffic has taught the site session. devtools_list_address checks the CDP address and
 * splits it into port and path. get_target picks the page, open_page_channel connects and enables
 * network events, and wait_for_session reads those events until the session is complete, so the
 * channel must be open before waiting.
 */
#include "qiv_single_bet_test_v1_5/page_target.hpp"

#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>

#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "util/clock.hpp"
#include "util/console_io.hpp"
#include "util/json_value.hpp"
#include "util/url.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

using qiv::Json;

// Timeouts in seconds: listing the targets, opening the socket, and each read once the channel is
// open.
constexpr double kTargetListSeconds = 5;
constexpr double kConnectSeconds = 30;
constexpr double kReceiveSeconds = 0.5;

}  // namespace

std::pair<int, std::string> devtools_list_address(const std::string& url) {
  const qiv::url::UrlParts parts = qiv::url::split(url);
  const bool loopback = parts.hostname == "127.0.0.1" || parts.hostname == "localhost";
  int port = 80;
  if (!parts.port.empty()) {
    try {
      port = std::stoi(parts.port);
    } catch (const std::exception&) {
      port = 0;
    }
  }
  if (parts.scheme != "http" || !loopback || port <= 0 || port > 65535) {
    throw std::runtime_error("CDP_URL 必须是本机 http 地址：" + url);
  }
  std::string path = parts.path.empty() ? "/" : parts.path;
  if (!parts.query.empty()) path += "?" + parts.query;
  return {port, path};
}

Json get_target() {
  const auto [port, path] = devtools_list_address(CDP_URL());
  const Json targets = qiv_pc_chrome_identity::fetch_loopback_json(port, path, kTargetListSeconds);
  const std::string host = target_host();
  if (targets.is_array()) {
    for (const Json& t : targets) {
      if (qiv::json::member_text(t, "type") != "page") continue;
      // The first page whose address host equals the target host wins; an empty host matches
      // nothing, so the lookup then fails.
      if (!host.empty() && qiv::url::hostname(qiv::json::member_text(t, "url")) == host) return t;
    }
  }
  throw std::runtime_error("没有找到 " + host +
                           " 页面。请确认手机 Chrome 已打开 QIV，并已执行 adb forward tcp:9222 "
                           "localabstract:chrome_devtools_remote");
}

PageChannel open_page_channel(const Json& target) {
  const std::string url = qiv::json::member_text(target, "webSocketDebuggerUrl");
  if (url.empty()) throw std::runtime_error("页面目标没有 webSocketDebuggerUrl");
  PageChannel page;
  page.ws = qiv::platform::websocket_connect(url, kConnectSeconds, kConnectSeconds);
  // Network events are turned on while the socket still has its long timeouts. Only afterwards is
  // each read cut to half a second, so later waits return quickly.
  cdp_call(*page.ws, "Network.enable", Json::object(), &page.pending);
  page.ws->set_receive_timeout(kReceiveSeconds);
  return page;
}

void wait_for_session(qiv::platform::WebSocket& ws, PendingEventQueue& pending, double timeout_sec) {
  std::cout << "[等待] 正在取得当前 QIV 登录会话……\n"
            << "[提示] 手机请保持在 QIV -> 足球 -> 滚球 页面，不需要手动刷新。\n"
            << std::flush;
  qiv::Clock& clock = qiv::default_clock();
  const auto deadline =
      clock.monotonic() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeout_sec));
  while (clock.monotonic() < deadline) {
    // Completion is checked before each read, so a session that is already learned returns at
    // once.
    if (site_session().complete()) {
      std::cout << "[会话] 已取得。UID/账号不会显示或写入日志。\n" << std::flush;
      return;
    }
    qiv::throw_if_console_stopped();
    const std::optional<Json> next = next_page_message(ws, &pending);
    // An empty result starts the next round, where the deadline and the console stop are checked
    // again.
    if (!next) continue;
    const Json& message = *next;
    if (qiv::json::member_text(message, "method") != "Network.requestWillBeSent") continue;
    const Json& request = qiv::json::member(qiv::json::member(message, "params"), "request");
    learn_session(qiv::json::member_text(request, "url"), qiv::json::member_text(request, "postData"));
  }
  throw std::runtime_error(
      "45 秒内仍没有取得 QIV 会话。请确认手机当前停留在“足球 -> 滚球”页面，并且页面中的比赛时间/赔率仍在自动更新，然后重新运行。");
}

}  // namespace qiv_single_bet_test_v1_5
