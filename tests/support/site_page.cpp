/*
 * Ties tests to a browser page over DevTools, with every message read from the page socket passing
 * through the shared pending queue. Loops either take out the Network.requestWillBeSent events
 * they need and hand the rest back, or poll page state by evaluating script. The session learned
 * this way feeds game_list_body, and shared_site_page keeps one opened page per process.
 */
#include "support/site_page.hpp"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "qiv_rule_runner_v3_5_auto/page_script.hpp"
#include "util/url.hpp"

namespace qiv::test {
namespace b = qiv_single_bet_test_v1_5;

void SitePage::open(ChromiumOptions options) {
  site = std::make_unique<SiteBrowser>(options);
  ws = site->connect_page(0.2);
  // The queue is emptied before Network and Page are enabled, so it holds only events of this
  // connection.
  pending.clear();
  b::cdp_call(*ws, "Network.enable", Json::object(), &pending);
  b::cdp_call(*ws, "Page.enable", Json::object(), &pending);
}

void SitePage::close() {
  ws.reset();
  site.reset();
}

std::vector<Json> SitePage::read_requests(std::chrono::milliseconds timeout) {
  std::vector<Json> out;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Always reads until the deadline, even after requests have arrived. A receive timeout only ends
  // one wait, and every message is also kept in the queue for later readers.
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      Json m = Json::parse(ws->receive_text());
      if (m.value("method", "") == "Network.requestWillBeSent") out.push_back(m);
      b::retain_pending_message(pending, m);
    } catch (const platform::WebSocketTimeout&) {
    }
  }
  return out;
}

bool SitePage::learn_until_complete(std::chrono::milliseconds timeout) {
  return learn_site_session(*ws, pending, timeout);
}

bool open_and_wait(platform::WebSocket& ws, b::PendingEventQueue& pending, const std::string& url,
                   std::chrono::milliseconds timeout) {
  b::cdp_call(ws, "Page.navigate", Json{{"url", url}}, &pending, 10);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      const Json now = qiv_rule_runner_v3_5_auto::evaluate_in_page(ws, &pending, "[location.href, document.readyState]", 5);
      // The address must equal `url` exactly. Evaluation errors while the page navigates are
      // ignored and retried every 100 ms.
      if (now.is_array() && now[0] == url && now[1] == "complete") return true;
    } catch (const std::exception&) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool learn_site_session(platform::WebSocket& ws, b::PendingEventQueue& pending, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      // Reads one message per pass, then drains the whole queue. Request events feed learn_session
      // and everything else is put back for other readers.
      b::retain_pending_message(pending, Json::parse(ws.receive_text()));
    } catch (const platform::WebSocketTimeout&) {
    }
    std::vector<Json> others;
    while (!pending.empty()) {
      Json m = std::move(pending.front());
      pending.pop_front();
      if (m.value("method", "") == "Network.requestWillBeSent") {
        const Json& req = m["params"]["request"];
        b::learn_session(req.value("url", ""), req.value("postData", ""));
      } else {
        others.push_back(std::move(m));
      }
    }
    b::retain_pending_messages(pending, others);
    if (b::site_session().complete()) return true;
  }
  return false;
}

}  // namespace qiv::test

namespace qiv::test {
std::string game_list_body(const std::string& marker, const std::string& showtype) {
  auto s = b::site_session();
  std::vector<std::pair<std::string, std::string>> f = {
      {"uid", s.session_uid}, {"ver", s.session_ver}, {"langx", "zh-cn"}, {"p", "get_game_list"},
      {"p3type", ""}, {"date", ""}, {"gtype", "ft"}, {"showtype", showtype}, {"rtype", "rb"},
      {"ltype", "3"}, {"filter", ""}, {"cupFantasy", "N"}, {"sorttype", "L"}, {"specialClick", ""},
      {"isFantasy", "N"}, {"ts", s.session_ts}, {"chgSortTS", marker}};
  std::string body;
  // Each key and value is form-quoted and joined with "&" in the fixed order above.
  for (auto& [k, v] : f) body += (body.empty() ? "" : "&") + url::form_quote(k) + "=" + url::form_quote(v);
  return body;
}

std::string unique_marker() {
  static int n = 0;
  // The process id keeps markers of parallel test processes apart, and the counter keeps apart
  // those of one process; e.g. pid 4321's first marker is 9100004321001.
  return std::to_string(9100000000000LL + ::getpid() * 1000LL + (++n));
}

SitePage& shared_site_page() {
  static SitePage page;
  // Once close() has emptied site, the next call opens a fresh page.
  if (!page.site) page.open();
  return page;
}
}  // namespace qiv::test
