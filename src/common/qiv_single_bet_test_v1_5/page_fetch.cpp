/*
 * Sends one form body to the site by having the page itself run fetch through Runtime.evaluate,
 * and explains any failure. page_fetch_direct refuses quotes and bets while the session is
 * incomplete, builds the script and runs it. Meanwhile observe_network follows the CDP network
 * events of that one request into a FetchDiagnostic. Each failure prints one diagnostic line and
 * throws the matching PageFetchFailure class. page_fetch goes through a replaceable slot that
 * starts out holding page_fetch_direct.
 */
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iostream>
#include <system_error>

#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "util/clock.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_single_bet_test_v1_5 {
using qiv::Json;

Json FetchDiagnostic::to_json() const {
  Json j = Json::object();
  j["requestWillBeSent"] = requestWillBeSent;
  j["responseReceived"] = responseReceived;
  // Unset optionals become JSON null, so the map always has all eight members.
  j["httpStatus"] = httpStatus ? Json(*httpStatus) : Json();
  j["loadingFinished"] = loadingFinished;
  j["loadingFailed"] = loadingFailed;
  j["loadingFailedError"] = loadingFailedError ? Json(*loadingFailedError) : Json();
  j["blockedReason"] = blockedReason ? Json(*blockedReason) : Json();
  j["corsErrorStatus"] = corsErrorStatus;
  return j;
}

FetchDiagnostic _new_fetch_diagnostic() { return FetchDiagnostic{}; }

namespace {

using qiv::json::js_literal;
using qiv::json::member;
using qiv::json::text_of;

// Whether a script value counts as given: not null, false, 0 or empty.
bool truthy(const Json& j) { return !qiv::json::is_empty_value(j); }

std::optional<std::string> optional_text(const Json& j) {
  if (j.is_null()) return std::nullopt;
  // Values that are not text are kept as their JSON text, so an unexpected type still shows up in
  // the diagnostic.
  return j.is_string() ? j.get<std::string>() : qiv::json::dump(j, -1);
}

std::optional<long long> optional_int(const Json& j) {
  if (j.is_number_integer()) return j.get<long long>();
  // A float status such as 200.0 is cut to its whole part; anything else, text included, counts as
  // absent.
  if (j.is_number_float()) return static_cast<long long>(j.get<double>());
  return std::nullopt;
}

// Without the learned address the page would post to its own address; without uid and
// ver the site cannot tie the request to the account. A quote or bet is not sent so.
void refuse_order_without_session(const std::string& body) {
  // A complete session lets every request through; otherwise only the two order actions are
  // stopped, so list and status queries still go out.
  if (site_session().complete()) return;
  const auto form = parse_post(body);
  const auto p = form.find("p");
  if (p == form.end() || (p->second != "FT_order_view" && p->second != "FT_bet")) return;
  throw SiteSessionIncomplete("站点会话不完整（uid/ver/数据地址未知），未发送 " + p->second + " 请求");
}

const char* yes_no(bool b) { return b ? "YES" : "NO"; }


}  // namespace

const char* connection_error_name(const std::error_code& ec) {
  // Only operating-system error codes are named; codes from other categories, even with the same
  // number, give nullptr.
  if (ec.category() != std::generic_category() && ec.category() != std::system_category()) return nullptr;
  switch (ec.value()) {
    case ECONNRESET: return "ConnectionResetError";
    case ECONNABORTED: return "ConnectionAbortedError";
    case ECONNREFUSED: return "ConnectionRefusedError";
    case EPIPE: return "BrokenPipeError";
    default: return nullptr;
  }
}

bool is_own_fetch_request(const Json& params, const std::string& body) {
  const Json& request = member(params, "request");
  const Json& url = member(request, "url");
  const Json& post = member(request, "postData");
  return url.is_string() && url.get<std::string>() == site_session().transform_url && post.is_string() &&
         post.get<std::string>() == body;
}

void observe_network(const Json& message, const std::string& body, FetchDiagnostic& diagnostic,
                     Json& observed_request_id) {
  const Json& method_j = member(message, "method");
  const std::string method = method_j.is_string() ? method_j.get<std::string>() : "";
  // Params is copied, and a missing or empty map is replaced by an empty object, so the lookups
  // below always see an object.
  Json params = member(message, "params");
  if (!params.is_object() || params.empty()) params = Json::object();

  if (method == "Network.requestWillBeSent") {
    // Each matching request overwrites the id, so if the page sends the same body twice the later
    // request is the one followed.
    if (is_own_fetch_request(params, body)) {
      observed_request_id = member(params, "requestId");
      diagnostic.requestWillBeSent = true;
    }
    return;
  }
  // Events that come before the own request is seen, or that belong to any other request, are
  // ignored.
  if (observed_request_id.is_null() || member(params, "requestId") != observed_request_id) return;
  if (method == "Network.responseReceived") {
    diagnostic.responseReceived = true;
    diagnostic.httpStatus = optional_int(member(member(params, "response"), "status"));
  } else if (method == "Network.loadingFinished") {
    diagnostic.loadingFinished = true;
  } else if (method == "Network.loadingFailed") {
    diagnostic.loadingFailed = true;
    diagnostic.loadingFailedError = optional_text(member(params, "errorText"));
    diagnostic.blockedReason = optional_text(member(params, "blockedReason"));
    diagnostic.corsErrorStatus = qiv::json::is_set(member(params, "corsErrorStatus"));
  }
}

std::string page_fetch_script(const std::string& url, const std::string& body, long long abort_ms_value) {
  const std::string abort_ms = std::to_string(abort_ms_value);
  // The script always resolves to an object: status and text for any reply, or status 0 with
  // errorKind and error when fetch throws. An abort by the timer is reported as FETCH_TIMEOUT.
  return "(async () => {\n"
         "  const controller = new AbortController();\n"
         "  const timer = setTimeout(() => controller.abort(), " + abort_ms + ");\n"
         "  try {\n"
         "    const response = await fetch(" + js_literal(url) + ", {\n"
         "      method: \"POST\",\n"
         "      credentials: \"include\",\n"
         "      signal: controller.signal,\n"
         "      headers: {\n"
         "        \"Content-Type\": \"application/x-www-form-urlencoded; charset=UTF-8\",\n"
         "        \"X-Requested-With\": \"XMLHttpRequest\"\n"
         "      },\n"
         "      body: " + js_literal(body) + "\n"
         "    });\n"
         "    const text = await response.text();\n"
         "    return {status: response.status, text: text};\n"
         "  } catch (e) {\n"
         "    return {status: 0, errorKind: (e && e.name === \"AbortError\") ? \"FETCH_TIMEOUT\" : \"FETCH_REJECTED\",\n"
         "            error: String(e), text: \"\"};\n"
         "  } finally {\n"
         "    clearTimeout(timer);\n"
         "  }\n"
         "})()";
}

std::string _safe_fetch_diagnostic_text(const std::string& classification, const FetchDiagnostic& d) {
  // Error text and blocked reason are cut to 100 and 80 characters, and missing values print as
  // "-".
  std::string error_text = d.loadingFailedError.value_or("");
  std::string blocked = d.blockedReason.value_or("");
  return "fetch分类=" + classification + "；requestWillBeSent=" + yes_no(d.requestWillBeSent) +
         "；responseReceived=" + yes_no(d.responseReceived) +
         "；HTTP=" + (d.httpStatus ? std::to_string(*d.httpStatus) : std::string("-")) +
         "；loadingFailed=" + yes_no(d.loadingFailed) +
         "；errorText=" + (error_text.empty() ? std::string("-") : qiv::text::slice(error_text, 0, 100)) +
         "；blockedReason=" + (blocked.empty() ? std::string("-") : qiv::text::slice(blocked, 0, 80)) +
         "；CORS=" + yes_no(d.corsErrorStatus);
}

void _print_fetch_diagnostic(const std::string& classification, const FetchDiagnostic& diagnostic) {
  std::cout << ("[数据读取] 时间=" + qiv::local_time_text() + "；" + _safe_fetch_diagnostic_text(classification, diagnostic) +
                "\n")
            << std::flush;
}

std::string page_fetch_direct(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const std::string& body,
                              double timeout_sec) {
  // Checked before the script is built, so a refused order never reaches the page.
  refuse_order_without_session(body);
  const std::string script = page_fetch_script(site_session().transform_url, body);
  FetchDiagnostic diagnostic = _new_fetch_diagnostic();
  Json observed_request_id;
  // The CDP wait never falls below 20 s or the fetch's own 15 s abort plus one, so the page
  // reports its own timeout first. With timeout_sec 10 the wait is 20 s; with 30 it is 30 s.
  const double wait = std::max({timeout_sec, double(PAGE_FETCH_CDP_TIMEOUT_SECONDS), PAGE_FETCH_TIMEOUT_SECONDS + 1.0});
  Json params = Json::object();
  params["expression"] = script;
  params["awaitPromise"] = true;
  params["returnByValue"] = true;

  Json result;
  try {
    // observe_network is passed as the callback of this call and fills the diagnostic from the
    // messages handled during the wait.
    result = cdp_call(ws, "Runtime.evaluate", params, pending, wait, [&](const Json& message) {
      observe_network(message, body, diagnostic, observed_request_id);
    });
  } catch (const qiv::TimeoutError&) {
    _print_fetch_diagnostic("CDP_TIMEOUT", diagnostic);
    throw PageFetchCDPTimeout("CDP 调用超时：Runtime.evaluate（页面数据读取）", diagnostic, std::current_exception());
  } catch (const qiv::platform::WebSocketError& e) {
    _print_fetch_diagnostic("CDP_CHANNEL_ERROR", diagnostic);
    throw PageFetchCDPConnectionError("页面数据CDP连接失效：" + e.kind(), diagnostic, std::current_exception());
  } catch (const std::system_error& e) {
    const char* name = connection_error_name(e.code());
    if (name == nullptr) throw;
    _print_fetch_diagnostic("CDP_CHANNEL_ERROR", diagnostic);
    throw PageFetchCDPConnectionError(std::string("页面数据CDP连接失效：") + name, diagnostic,
                                      std::current_exception());
  } catch (const std::runtime_error& e) {
    _print_fetch_diagnostic("CDP_EVALUATE_ERROR", diagnostic);
    throw PageFetchCDPConnectionError("Runtime.evaluate数据调用失败：" + qiv::text::slice(e.what(), 0, 120), diagnostic,
                                      std::current_exception());
  }

  const Json& value = member(member(result, "result"), "value");
  if (!value.is_object()) {
    _print_fetch_diagnostic("CDP_INVALID_RESULT", diagnostic);
    throw PageFetchInvalidResult("浏览器没有返回有效结果。", diagnostic);
  }
  // A set error field means the script's catch block ran. Its errorKind tells an abort by the
  // timer from any other rejection, and a missing kind counts as a rejection.
  if (qiv::json::is_set(member(value, "error"))) {
    const std::string error = text_of(member(value, "error"));
    const Json& kind_j = member(value, "errorKind");
    const std::string kind = qiv::json::is_set(kind_j) ? text_of(kind_j) : "FETCH_REJECTED";
    _print_fetch_diagnostic(kind, diagnostic);
    if (kind == "FETCH_TIMEOUT")
      throw PageFetchTimeout("页面fetch超时（" + std::to_string(PAGE_FETCH_TIMEOUT_SECONDS) + "秒）", diagnostic);
    throw PageFetchRejected(error, diagnostic);
  }
  const Json& status = member(value, "status");
  // Any status other than a numeric 200 fails. The status is copied into the diagnostic and stays
  // empty if it is not a number.
  if (!(status.is_number() && status == 200)) {
    diagnostic.httpStatus = optional_int(status);
    _print_fetch_diagnostic("HTTP_ERROR", diagnostic);
    throw PageFetchHTTPError("HTTP " + qiv::text_form(status), diagnostic);
  }
  const Json& text = member(value, "text");
  // A reply whose text is not a string yields the empty text instead of an error.
  return text.is_string() ? text.get<std::string>() : std::string();
}

qiv::HookSlot<PageFetchFn>& page_fetch_slot() {
  // Function-local static, created on first use with page_fetch_direct as its starting function.
  static qiv::HookSlot<PageFetchFn> slot(page_fetch_direct);
  return slot;
}

std::string page_fetch(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const std::string& body,
                       double timeout_sec) {
  // Every caller goes through the slot, so whatever function it holds at call time does the fetch.
  return page_fetch_slot().get()(ws, pending, body, timeout_sec);
}

}  // namespace qiv_single_bet_test_v1_5
