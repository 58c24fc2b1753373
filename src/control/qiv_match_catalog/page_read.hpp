#pragma once
// One read of the catalog through the dedicated Chrome's site page: the page target
// of the verified browser, a CDP connection of the read's own (closed on every path),
// the site session learned passively from the page's own data requests, and the live
// and today's lists fetched by two form POSTs inside the page. Only reads: it never
// starts the browser, navigates, clicks, logs in or bets. Progress goes to the
// caller's logger as diagnostic events.
#include <memory>
#include <optional>
#include <string>

#include "platform/websocket.hpp"
#include "qiv_match_catalog/events.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

namespace qiv_match_catalog {

inline constexpr double CATALOG_LIVE_FETCH_TIMEOUT_SECONDS = 15.0;
inline constexpr double CATALOG_TODAY_FETCH_TIMEOUT_SECONDS = 30.0;

// The verified browser's identity, its site page and "<browser pid>:<target id>".
struct CatalogTarget {
  qiv::Json identity;
  qiv::Json page;
  std::string identity_key;
};

// validate_dedicated_browser with `expected_pid`, the marker and the window required
// (its ChromeIdentityError passes unchanged), then the first page target that is https
// on the site host; none: "没有找到已登录的 QIV 手机模式页面。".
CatalogTarget _validated_catalog_target(std::optional<long long> expected_pid);

// 12 hexadecimal digits of the SHA-256 of uid, ver and the data address of the site
// session, or "unlearned" while all three are empty.
std::string _safe_session_identity();

// Returns at once while the process's site session is complete; else feeds the queued
// messages, then the socket's, to learn_session until it is, within
// max(0.5, timeout_sec) seconds on qiv::default_clock(). Else
// "尚未取得当前 QIV 网站会话，请先登录并停留在足球比赛页面后重试。".
void _learn_session_from_events(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue& pending,
                                double timeout_sec);

struct CatalogRequest {
  std::string request_type;  // "LIVE_LIST" or "TODAY_PREMATCH"
  double timeout_seconds = CATALOG_LIVE_FETCH_TIMEOUT_SECONDS;
  std::string source;
  std::string target_id;
  CatalogLogger logger;
};

// The reply text of one POST of `body` to the session's data address, made by the
// page's fetch (aborted after the time limit) while the request's network events are
// watched. Only an https address on the site host is posted to. Failures: the
// PageFetchError family with the fetch's evidence, each after its CATALOG_FETCH_END.
std::string _catalog_page_fetch(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue& pending,
                                const std::string& body, const CatalogRequest& request);

struct UncachedCatalog {
  qiv::Json catalog;
  long long live_count = 0;
  long long prematch_count = 0;
};

// One whole read through `page` (a target of _validated_catalog_target). When both
// lists hold no game, or a list is the site's logged-out reply, the session is learned
// again and both lists are read once more; a read that fails leaves the session
// cleared, so the next read learns it anew.
UncachedCatalog _fetch_catalog_uncached(const qiv::Json& page, const std::string& source, double session_timeout = 8.0,
                                        const CatalogLogger& logger = nullptr);

// The site's reply for a request whose session is not (or no longer) logged in:
// an XML reply whose code is "error".
bool _is_logged_out_reply(const std::string& text);

// How a read opens its connection (url, connect time-out in seconds).
using CatalogConnectFn = std::unique_ptr<qiv::platform::WebSocket>(const std::string& url, double connect_timeout);
qiv::HookSlot<CatalogConnectFn>& catalog_connect_slot();

}  // namespace qiv_match_catalog
