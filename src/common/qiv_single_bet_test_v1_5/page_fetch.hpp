#pragma once
// The one way the system sends a request to the betting site: a form POST to the
// learned data endpoint, made by the site page's own fetch through
// "Runtime.evaluate", while the network events of that very request are watched.
// On failure one diagnostic line is printed and a PageFetchFailure is raised.
#include <string>
#include <system_error>

#include "platform/websocket.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch_errors.hpp"
#include "util/hook_slot.hpp"

namespace qiv_single_bet_test_v1_5 {

inline constexpr int PAGE_FETCH_TIMEOUT_SECONDS = 15;      // the fetch aborts itself after this
inline constexpr int PAGE_FETCH_CDP_TIMEOUT_SECONDS = 20;  // shortest wait for the evaluation

using PageFetchFn = std::string(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const std::string& body,
                                double timeout_sec);

// The reply text of one POST of `body` (already form-encoded) to the session's
// transform_url. The CDP wait is the largest of timeout_sec, 20 and 16 seconds.
// Goes through the replaceable slot below.
std::string page_fetch(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const std::string& body,
                       double timeout_sec = 20);
std::string page_fetch_direct(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const std::string& body,
                              double timeout_sec);
qiv::HookSlot<PageFetchFn>& page_fetch_slot();

// Whether a "Network.requestWillBeSent" params map is the fetch's own request: its
// address equals the current transform_url and its post data equals `body`.
bool is_own_fetch_request(const qiv::Json& params, const std::string& body);

// The event observer of one fetch: marks the fetch's own request (address equal to
// the current transform_url, post data equal to `body`; the last such request wins)
// and records its response, finish and failure in `diagnostic`.
void observe_network(const qiv::Json& message, const std::string& body, FetchDiagnostic& diagnostic,
                     qiv::Json& observed_request_id);

// The script that the page runs for one fetch; it aborts the request after
// `abort_ms` milliseconds.
std::string page_fetch_script(const std::string& url, const std::string& body,
                              long long abort_ms = PAGE_FETCH_TIMEOUT_SECONDS * 1000LL);

// Python's name for a connection error of the operating system ("ConnectionResetError",
// "BrokenPipeError", ...); nullptr for any other error code.
const char* connection_error_name(const std::error_code& ec);

// "fetch分类=…；requestWillBeSent=…；…；CORS=…": the diagnostic line without its time
// prefix. Holds no session value, body or reply text.
std::string _safe_fetch_diagnostic_text(const std::string& classification, const FetchDiagnostic& diagnostic);
// Prints "[数据读取] 时间=<local time>；" and the text above to standard output.
void _print_fetch_diagnostic(const std::string& classification, const FetchDiagnostic& diagnostic);

}  // namespace qiv_single_bet_test_v1_5
