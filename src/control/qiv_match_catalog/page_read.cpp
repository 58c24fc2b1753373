/*
 * Performs one catalog read through the verified browser's site page over a CDP WebSocket of its
 * own. `_fetch_catalog_uncached` enables network events and waits in `_learn_session_from_events`
 * until the site session is complete. `read_both_lists` then makes two `_catalog_page_fetch`
 * calls, live first and today's prematch second, and parses each reply. Each fetch evaluates a
 * page script that POSTs to the session's data address, while a `FetchObserver` gathers that
 * request's network events into `Evidence`. The site session is shared process state: an empty or
 * logged-out first answer clears it and retries once, and any failure clears it before rethrowing.
 */
#include "qiv_match_catalog/page_read.hpp"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "qiv_match_catalog/catalog_model.hpp"
#include "qiv_match_catalog/name_keys.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/page_target_health.hpp"
#include "qiv_rule_runner_v3_3/live_games.hpp"
#include "qiv_rule_runner_v3_3/prematch_games.hpp"
#include "qiv_rule_runner_v3_3/prematch_list_body.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "qiv_single_bet_test_v1_5/protocol_bodies.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "util/clock.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"
#include "util/url.hpp"
#include "util/xml_reader.hpp"

namespace qiv_match_catalog {
namespace {

using qiv::Json;
using qiv::json::member;
namespace bridge = qiv_single_bet_test_v1_5;
namespace feed = qiv_rule_runner_v3_3;

const char* const kNoPage = "没有找到已登录的 QIV 手机模式页面。";
const char* const kNoSession = "尚未取得当前 QIV 网站会话，请先登录并停留在足球比赛页面后重试。";
const char* const kNoDataAddress = "当前QIV页面会话尚未提供比赛数据接口。";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
// Milliseconds since `start`, passed through round2 before they are logged.
double elapsed_ms(std::chrono::steady_clock::time_point start) { return round2(seconds_since(start) * 1000.0); }

// The network evidence of one catalog fetch, in its map form's key order.
struct Evidence {
  bool requestWillBeSent = false;
  bool responseReceived = false;
  // Json members stay null until the matching network event supplies a value.
  Json httpStatus;
  bool loadingFinished = false;
  bool loadingFailed = false;
  Json loadingFailedError;
  Json encodedDataLength;

  Json to_json() const {
    Json j = Json::object();
    j["requestWillBeSent"] = requestWillBeSent;
    j["responseReceived"] = responseReceived;
    j["httpStatus"] = httpStatus;
    j["loadingFinished"] = loadingFinished;
    j["loadingFailed"] = loadingFailed;
    j["loadingFailedError"] = loadingFailedError;
    j["encodedDataLength"] = encodedDataLength;
    return j;
  }
};

// The fields that every event of one fetch starts with.
Json event_head(const CatalogRequest& r, bool with_target = true) {
  Json f = Json::object();
  f["source"] = r.source;
  f["request_type"] = r.request_type;
  if (with_target) {
    f["pid"] = control_pid();
    f["target"] = r.target_id;
  }
  return f;
}

// Watches the messages that arrive while one fetch's evaluation waits.
class FetchObserver {
 public:
  // Keeps references to `body` and `request`, so it must not outlive the `_catalog_page_fetch`
  // call that owns them.
  FetchObserver(const std::string& body, const CatalogRequest& request, std::chrono::steady_clock::time_point start)
      : body_(body), request_(request), start_(start) {}
  Evidence evidence;

  void operator()(const Json& message) {
    const std::string method = qiv::json::text_of(member(message, "method"));
    Json params = member(message, "params");
    // A missing or empty params becomes an empty object, so the member lookups below behave the
    // same for every message.
    if (!params.is_object() || params.empty()) params = Json::object();
    if (method == "Network.requestWillBeSent") {
      // Only a request that the bridge recognizes as this fetch's own POST has its requestId
      // recorded. A later matching request overwrites it.
      if (bridge::is_own_fetch_request(params, body_)) {
        observed_request_id_ = member(params, "requestId");
        evidence.requestWillBeSent = true;
      }
      return;
    }
    // Until an id is recorded, and for any other id, the remaining event kinds are ignored.
    if (observed_request_id_.is_null() || member(params, "requestId") != observed_request_id_) return;
    if (method == "Network.responseReceived") {
      const Json& status = member(member(params, "response"), "status");
      evidence.responseReceived = true;
      evidence.httpStatus = status;
      // The headers event is emitted only once, even if responseReceived arrives again; the
      // evidence still takes the latest status.
      if (!response_logged_) {
        response_logged_ = true;
        Json f = event_head(request_);
        f["elapsed_ms"] = elapsed_ms(start_);
        f["http"] = status;
        _emit_catalog_event(request_.logger, "CATALOG_RESPONSE_HEADERS", f);
      }
    } else if (method == "Network.loadingFinished") {
      evidence.loadingFinished = true;
      evidence.encodedDataLength = member(params, "encodedDataLength");
    } else if (method == "Network.loadingFailed") {
      evidence.loadingFailed = true;
      // Only the first 100 units of the error text are kept.
      evidence.loadingFailedError = qiv::text::slice(qiv::json::text_of(member(params, "errorText")), 0, 100);
    }
  }

 private:
  const std::string& body_;
  const CatalogRequest& request_;
  std::chrono::steady_clock::time_point start_;
  Json observed_request_id_;
  bool response_logged_ = false;
};

// Closes the read's connection on every way out; a failing close changes nothing.
struct Closer {
  qiv::platform::WebSocket* ws;
  ~Closer() {
    try {
      ws->close();
    } catch (...) {
    }
  }
};

}  // namespace

// The identity key joins the browser pid (0 when it is not a number) with the target id. For
// example, pid 1234 and id "T1" give "1234:T1".
CatalogTarget _validated_catalog_target(std::optional<long long> expected_pid) {
  namespace ci = qiv_pc_chrome_identity;
  const Json identity =
      ci::validate_dedicated_browser({.expected_pid = expected_pid, .require_marker = true, .require_window = true});
  // The one site-page test of the system: an https page on exactly the site host.
  const Json pages = ci::list_live_qiv_page_targets(member(identity, "targets"), bridge::target_host());
  if (pages.empty()) throw std::runtime_error(kNoPage);
  // When several site pages qualify, only the first is used.
  const Json& page = pages[0];
  const Json& pid = member(identity, "pid");
  const long long browser_pid = pid.is_number() ? pid.get<long long>() : 0;
  return {identity, page, std::to_string(browser_pid) + ":" + _text(member(page, "id"))};
}

std::string _safe_session_identity() {
  const bridge::SiteSession s = bridge::site_session();
  if (s.session_uid.empty() && s.session_ver.empty() && s.transform_url.empty()) return "unlearned";
  // The NUL separators keep the fields apart, so uid "ab" with ver "c" hashes differently from uid
  // "a" with ver "bc".
  const std::string joined = s.session_uid + '\0' + s.session_ver + '\0' + s.transform_url;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(joined.data()), joined.size());
  static const char* const hex = "0123456789abcdef";
  std::string out;
  // The first 6 digest bytes give 12 lowercase hex digits, high nibble first. For example, byte
  // 0x3f gives "3f".
  for (int i = 0; i < 6; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

void _learn_session_from_events(qiv::platform::WebSocket& ws, bridge::PendingEventQueue& pending, double timeout_sec) {
  if (bridge::site_session().complete()) return;
  qiv::Clock& clock = qiv::default_clock();
  // The deadline is never under 0.5 s, so a timeout_sec of 0 still polls for half a second.
  const auto deadline = clock.monotonic() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(std::max(0.5, timeout_sec)));
  while (clock.monotonic() < deadline) {
    const std::optional<Json> next = bridge::next_page_message(ws, &pending);
    // An empty result simply loops again until the deadline.
    if (!next) continue;
    const Json& message = *next;
    if (qiv::json::text_of(member(message, "method")) != "Network.requestWillBeSent") continue;
    const Json& request = member(member(message, "params"), "request");
    // Every page request's URL and post body are offered to learn_session, and completeness is
    // checked after each one.
    bridge::learn_session(qiv::json::text_of(member(request, "url")), qiv::json::text_of(member(request, "postData")));
    if (bridge::site_session().complete()) return;
  }
  // Reached only when the deadline passes with the session still incomplete.
  throw std::runtime_error(kNoSession);
}

std::string _catalog_page_fetch(qiv::platform::WebSocket& ws, bridge::PendingEventQueue& pending,
                                const std::string& body, const CatalogRequest& request) {
  // The page posts with its cookies: only ever to the site itself, over https.
  const std::string url = bridge::site_session().transform_url;
  const qiv::url::UrlParts parts = qiv::url::split(url);
  // An empty address, a non-https scheme or any other host is refused before anything is posted.
  if (url.empty() || parts.scheme != "https" || parts.hostname != bridge::target_host())
    throw std::runtime_error(kNoDataAddress);

  // The page-side abort timer in milliseconds, never under 1000. For example, 15 s gives 15000 and
  // 0.2 s gives 1000.
  const long long timer_ms = static_cast<long long>(std::max(1.0, request.timeout_seconds) * 1000.0);
  const auto start = std::chrono::steady_clock::now();
  FetchObserver observer(body, request, start);
  Json begin = event_head(request);
  // The logged timeout is truncated to whole seconds.
  begin["timeout_seconds"] = static_cast<long long>(request.timeout_seconds);
  _emit_catalog_event(request.logger, "CATALOG_FETCH_BEGIN", begin);

  Json params = Json::object();
  params["expression"] = bridge::page_fetch_script(url, body, timer_ms);
  params["awaitPromise"] = true;
  params["returnByValue"] = true;
  // The CDP wait is the page timer plus 5 s, or the bridge's own minimum if that is larger. This
  // lets the page's own timeout be reported before the channel times out.
  const double wait = std::max(request.timeout_seconds + 5.0, double(bridge::PAGE_FETCH_CDP_TIMEOUT_SECONDS));

  // Logs a FAIL end for channel failures, where no page result exists, before the typed error is
  // thrown.
  auto channel_end = [&](const char* classification) {
    Json f = event_head(request);
    f["elapsed_ms"] = elapsed_ms(start);
    f["result"] = "FAIL";
    f["classification"] = classification;
    _emit_catalog_event(request.logger, "CATALOG_FETCH_END", f);
  };
  Json result;
  try {
    // The callback lets the observer see each message that arrives while the evaluation is
    // pending.
    result = bridge::cdp_call(ws, "Runtime.evaluate", params, &pending, wait,
                              [&observer](const Json& message) { observer(message); });
  } catch (const qiv::TimeoutError&) {
    channel_end(bridge::PageFetchCDPTimeout::kClassification);
    throw bridge::PageFetchCDPTimeout("CDP 调用超时：Runtime.evaluate（比赛目录读取）", observer.evidence.to_json(),
                                      std::current_exception());
  } catch (const qiv::platform::WebSocketError& e) {
    channel_end(bridge::PageFetchCDPConnectionError::kClassification);
    throw bridge::PageFetchCDPConnectionError("比赛目录CDP连接失效：" + e.kind(), observer.evidence.to_json(),
                                              std::current_exception());
  } catch (const std::system_error& e) {
    const char* name = bridge::connection_error_name(e.code());
    // Error codes that the bridge does not name as connection errors are rethrown unchanged,
    // without an end event.
    if (name == nullptr) throw;
    channel_end(bridge::PageFetchCDPConnectionError::kClassification);
    throw bridge::PageFetchCDPConnectionError(std::string("比赛目录CDP连接失效：") + name, observer.evidence.to_json(),
                                              std::current_exception());
  }

  const Evidence& evidence = observer.evidence;
  const Json& value = member(member(result, "result"), "value");
  // A non-object value means the page script produced no usable result.
  if (!value.is_object()) {
    Json f = event_head(request, false);
    f["result"] = "FAIL";
    f["classification"] = bridge::PageFetchInvalidResult::kClassification;
    _emit_catalog_event(request.logger, "CATALOG_FETCH_END", f);
    throw bridge::PageFetchInvalidResult("浏览器没有返回有效比赛目录结果。", evidence.to_json());
  }
  if (qiv::json::is_set(member(value, "error"))) {
    std::string classification = qiv::json::text_of(member(value, "errorKind"));
    // A page-reported error without an errorKind is classified as FETCH_REJECTED. Only
    // FETCH_TIMEOUT becomes PageFetchTimeout; every other kind becomes PageFetchRejected, with at
    // most 160 units of the error text.
    if (classification.empty()) classification = "FETCH_REJECTED";
    Json f = event_head(request);
    f["elapsed_ms"] = elapsed_ms(start);
    f["result"] = "FAIL";
    f["classification"] = classification;
    f["request_sent"] = evidence.requestWillBeSent;
    f["response_received"] = evidence.responseReceived;
    f["loading_failed"] = evidence.loadingFailed;
    f["network_error"] = evidence.loadingFailedError;
    _emit_catalog_event(request.logger, "CATALOG_FETCH_END", f);
    if (classification == "FETCH_TIMEOUT")
      throw bridge::PageFetchTimeout("比赛目录" + request.request_type + "读取超时（" +
                                         std::to_string(static_cast<long long>(request.timeout_seconds)) + "秒）",
                                     evidence.to_json());
    throw bridge::PageFetchRejected(qiv::text::slice(qiv::json::text_of(member(value, "error")), 0, 160),
                                    evidence.to_json());
  }
  const Json& status = member(value, "status");
  // Anything but a numeric 200 fails, including a missing status or a 302. The evidence copy takes
  // the page-reported status while the observer's own record stays untouched.
  if (!(status.is_number() && status == 200)) {
    Evidence failed = evidence;
    failed.httpStatus = status;
    Json f = event_head(request);
    f["elapsed_ms"] = elapsed_ms(start);
    f["result"] = "FAIL";
    f["classification"] = bridge::PageFetchHTTPError::kClassification;
    f["http"] = status;
    _emit_catalog_event(request.logger, "CATALOG_FETCH_END", f);
    throw bridge::PageFetchHTTPError("HTTP " + qiv::text_form(status), failed.to_json());
  }
  const std::string text = qiv::json::text_of(member(value, "text"));
  Json f = event_head(request);
  f["elapsed_ms"] = elapsed_ms(start);
  f["result"] = "PASS";
  // `chars` counts characters and `bytes` counts UTF-8 bytes, so Chinese text gives a larger byte
  // count.
  f["chars"] = static_cast<long long>(qiv::text::length(text));
  f["bytes"] = static_cast<long long>(text.size());
  f["encoded_bytes"] = evidence.encodedDataLength;
  _emit_catalog_event(request.logger, "CATALOG_FETCH_END", f);
  return text;
}

bool _is_logged_out_reply(const std::string& text) {
  const auto doc = qiv::xml::parse_document(text);
  // Text that does not parse as XML counts as not logged out.
  return doc && qiv::xml::child_text(qiv::xml::root_element(*doc), "code") == "error";
}

namespace {

struct ListsRead {
  std::vector<feed::GameRecord> live, today;
  bool logged_out = false;
};

// The live list is fetched before today's list, and a failed fetch throws before the second one
// starts. The logged-out check runs only after both replies are parsed.
ListsRead read_both_lists(qiv::platform::WebSocket& ws, bridge::PendingEventQueue& pending, const std::string& source,
                          const std::string& target_id, const CatalogLogger& logger) {
  ListsRead out;
  auto parse_end = [&](const char* type, std::chrono::steady_clock::time_point start, size_t count) {
    Json f = Json::object();
    f["source"] = source;
    f["request_type"] = type;
    f["pid"] = control_pid();
    f["target"] = target_id;
    f["elapsed_ms"] = elapsed_ms(start);
    f["raw_matches"] = static_cast<long long>(count);
    _emit_catalog_event(logger, "CATALOG_PARSE_END", f);
  };
  const std::string live_text = _catalog_page_fetch(
      ws, pending, bridge::live_list_body(),
      {"LIVE_LIST", CATALOG_LIVE_FETCH_TIMEOUT_SECONDS, source, target_id, logger});
  auto start = std::chrono::steady_clock::now();
  out.live = feed::read_live_games(live_text);
  parse_end("LIVE_LIST", start, out.live.size());

  const std::string today_text = _catalog_page_fetch(
      ws, pending, feed::prematch_list_body(),
      {"TODAY_PREMATCH", CATALOG_TODAY_FETCH_TIMEOUT_SECONDS, source, target_id, logger});
  start = std::chrono::steady_clock::now();
  out.today = feed::read_prematch_games(today_text);
  parse_end("TODAY_PREMATCH", start, out.today.size());
  // Either reply alone being the site's error reply marks the whole read as logged out.
  out.logged_out = _is_logged_out_reply(live_text) || _is_logged_out_reply(today_text);
  return out;
}

}  // namespace

UncachedCatalog _fetch_catalog_uncached(const Json& page, const std::string& source, double session_timeout,
                                        const CatalogLogger& logger) {
  const std::string target_id = _text(member(page, "id"));
  std::unique_ptr<qiv::platform::WebSocket> ws =
      catalog_connect_slot().get()(qiv::json::text_of(member(page, "webSocketDebuggerUrl")), 1.0);
  Closer closer{ws.get()};
  bridge::PendingEventQueue pending;
  try {
    // Network events must be enabled here; both session learning and the fetch observer depend on
    // them.
    bridge::cdp_call(*ws, "Network.enable", Json::object(), &pending, 5);
    // A short receive timeout lets the polling loops return regularly and check their deadlines.
    ws->set_receive_timeout(0.5);
    // Only attempt 0 can `continue`, so at most two reads happen. An empty second read returns an
    // empty catalog.
    for (int attempt = 0;; ++attempt) {
      _learn_session_from_events(*ws, pending, session_timeout);
      ListsRead lists = read_both_lists(*ws, pending, source, target_id, logger);
      // A session that the site no longer accepts reads as empty lists: learn the
      // page's current session and read once more, never serving the empty answer.
      if (attempt == 0 && (lists.logged_out || (lists.live.empty() && lists.today.empty()))) {
        bridge::clear_site_session();
        // Queued messages are dropped, so the relearning uses only messages that arrive after the
        // retry starts.
        pending.clear();
        continue;
      }
      // A second logged-out reply is reported as a missing session rather than an empty catalog.
      if (lists.logged_out) throw std::runtime_error(kNoSession);

      const auto start = std::chrono::steady_clock::now();
      UncachedCatalog out{catalog_from_games(lists.live, lists.today), static_cast<long long>(lists.live.size()),
                          static_cast<long long>(lists.today.size())};
      const Json& matches = member(out.catalog, MODE_MATCH);
      Json f = Json::object();
      f["source"] = source;
      f["request_type"] = "MERGED_CATALOG";
      f["pid"] = control_pid();
      f["target"] = target_id;
      f["elapsed_ms"] = elapsed_ms(start);
      // raw_matches counts both lists' games before merging; final_matches is the merged catalog's
      // match list size, or 0 when it is not a list.
      f["raw_matches"] = out.live_count + out.prematch_count;
      f["final_matches"] = static_cast<long long>(matches.is_array() ? matches.size() : 0);
      _emit_catalog_event(logger, "CATALOG_PARSE_END", f);
      return out;
    }
  } catch (...) {
    // The session may be the reason: the next read learns it anew.
    bridge::clear_site_session();
    throw;
  }
}

qiv::HookSlot<CatalogConnectFn>& catalog_connect_slot() {
  // By default the connect timeout is used for both timeout arguments of websocket_connect.
  static qiv::HookSlot<CatalogConnectFn> slot([](const std::string& url, double connect_timeout) {
    return qiv::platform::websocket_connect(url, connect_timeout, connect_timeout);
  });
  return slot;
}

}  // namespace qiv_match_catalog
