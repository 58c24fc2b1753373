/*
 * Sends numbered DevTools commands on a page socket and waits for the reply with the same number.
 * Every other message read meanwhile goes to an observer and into a bounded pending queue. That
 * queue drops high-volume network events outright, strips the bodies of login requests, and on
 * overflow evicts the oldest unprotected message first. next_page_message empties the queue before
 * it reads the socket, so events read during a call still reach later readers in order. cdp_call
 * goes through a replaceable slot whose initial value is cdp_call_direct, and the DevTools address
 * is a global guarded by a mutex.
 */
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/clock.hpp"
#include "util/console_io.hpp"
#include "util/json_bounded.hpp"
#include "util/json_value.hpp"
#include "util/url.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

namespace qiv_single_bet_test_v1_5 {
namespace {

bool in_list(const std::vector<std::string>& list, std::string_view method) {
  return std::find(list.begin(), list.end(), method) != list.end();
}

// The "method" of a message, empty when it has none (a reply) or it is not text.
std::string_view method_of(const Json& msg) {
  // Only objects reach this function: has_method or an is_object test runs first at each caller.
  auto it = msg.find("method");
  if (it == msg.end() || !it->is_string()) return {};
  // The view points into `msg`, so it is valid only while that message lives unchanged.
  return it->get_ref<const std::string&>();
}

bool has_method(const Json& msg) { return msg.is_object() && msg.contains("method"); }

// Atomic, so ids stay unique across threads of the process.
std::atomic<long long> g_call_id{3000};

}  // namespace

// A function-local static, built once on first use.
const std::vector<std::string>& PENDING_DISCARD_METHODS() {
  static const std::vector<std::string> v = {
      "Network.dataReceived",
      "Network.requestServedFromCache",
      "Network.requestWillBeSentExtraInfo",
      "Network.responseReceived",
      "Network.responseReceivedExtraInfo",
      "Network.loadingFinished",
      "Network.loadingFailed",
      "Network.policyUpdated",
      "Network.eventSourceMessageReceived",
      "Network.webSocketFrameSent",
      "Network.webSocketFrameReceived",
      "Network.webSocketFrameError",
  };
  return v;
}

const std::vector<std::string>& PENDING_PROTECTED_METHODS() {
  static const std::vector<std::string> v = {
      "Network.requestWillBeSent",
      "Page.frameAttached",
      "Page.frameDetached",
      "Page.frameNavigated",
      "Page.loadEventFired",
      "Runtime.executionContextCreated",
      "Runtime.executionContextDestroyed",
      "Runtime.executionContextsCleared",
  };
  return v;
}

bool is_pending_discard_method(std::string_view method) { return in_list(PENDING_DISCARD_METHODS(), method); }
bool is_pending_protected_method(std::string_view method) { return in_list(PENDING_PROTECTED_METHODS(), method); }

void _discard_oldest_safe_pending(PendingEventQueue& pending) {
  if (pending.empty()) return;
  // Example: a queue of [frameNavigated, a reply without a method, loadEventFired] loses the
  // reply, because messages without a method are never protected.
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (!has_method(*it) || !is_pending_protected_method(method_of(*it))) {
      pending.erase(it);
      return;
    }
  }
  // Every queued message is protected, so the oldest one goes.
  pending.pop_front();
}

std::optional<Json> next_page_message(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  // Queued messages come first, so events saved during an earlier call are not skipped.
  if (pending && !pending->empty()) {
    Json msg = std::move(pending->front());
    pending->pop_front();
    return msg;
  }
  try {
    return qiv::json::parse_devtools_message(ws.receive_text());
  } catch (const qiv::platform::WebSocketTimeout&) {
    return std::nullopt;
  }
}

namespace {

// The site's login request carries the account in its body: the queue keeps the event
// (its request id, address and method) but never the body.
bool is_login_request_with_body(const Json& msg) {
  if (method_of(msg) != "Network.requestWillBeSent") return false;
  const Json& request = qiv::json::member(qiv::json::member(msg, "params"), "request");
  if (!request.is_object() || (!request.contains("postData") && !request.contains("postDataEntries"))) return false;
  // Only the ending of the URL's path is compared, so the host and query string do not matter.
  return qiv::url::split(qiv::json::text_of(qiv::json::member(request, "url"))).path.ends_with("/transform_nl.php");
}

}  // namespace

bool retain_pending_message(PendingEventQueue& pending, const Json& msg) {
  if (!msg.is_object()) return false;
  if (has_method(msg) && is_pending_discard_method(method_of(msg))) return false;
  while (pending.size() >= PENDING_MAX_MESSAGES) _discard_oldest_safe_pending(pending);
  if (has_method(msg) && is_login_request_with_body(msg)) {
    // A copy is stripped, so the caller's message keeps its body.
    Json kept = msg;
    Json& request = kept["params"]["request"];
    request.erase("postData");
    request.erase("postDataEntries");
    pending.push_back(std::move(kept));
    return true;
  }
  pending.push_back(msg);
  return true;
}

void retain_pending_messages(PendingEventQueue& pending, const std::vector<Json>& messages) {
  for (const auto& m : messages) retain_pending_message(pending, m);
}

// fetch_add returns the previous value, hence the +1.
long long next_call_id() { return g_call_id.fetch_add(1) + 1; }

CdpError::CdpError(const Json& error) : std::runtime_error(qiv::json::dump(error, -1)), error_(error) {}

Json cdp_call_direct(qiv::platform::WebSocket& ws, const std::string& method, const Json& params,
                     PendingEventQueue* pending, double timeout_sec, const EventObserver& event_observer) {
  PendingEventQueue own;
  // Without a caller's queue, messages read during this call are kept locally and lost when it
  // returns.
  PendingEventQueue& queue = pending != nullptr ? *pending : own;
  const long long cid = next_call_id();
  Json command = Json::object();
  command["id"] = cid;
  command["method"] = method;
  command["params"] = (params.is_null() || params.empty()) ? Json::object() : params;
  ws.send_text(qiv::json::dump(command, -1));

  // A monotonic deadline: a change of the wall clock must not stretch or cut a wait.
  // Waits beyond any lifetime (infinity included) are capped so the clock cannot overflow.
  constexpr double kLongestWait = 1e9;
  // The process-wide clock, so tests can run the wait on virtual time.
  const auto deadline = qiv::default_clock().monotonic() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(std::min(std::max(0.0, timeout_sec), kLongestWait)));
  // The deadline is tested only here, so a receive already under way is not cut short when the
  // deadline passes.
  while (qiv::default_clock().monotonic() < deadline) {
    qiv::check_interrupt();
    std::string raw;
    try {
      raw = ws.receive_text();
    } catch (const qiv::platform::WebSocketTimeout&) {
      // A time-out only loops back to the deadline test.
      continue;
    }
    Json msg = qiv::json::parse_devtools_message(raw);  // a decoding error reaches the caller as it is
    if (msg.is_object()) {
      auto id = msg.find("id");
      // Only a numeric id equal to this call's id ends the wait; replies to other calls, late ones
      // included, are queued like events.
      if (id != msg.end() && id->is_number() && *id == cid) {
        // An error member takes precedence over any result.
        if (msg.contains("error")) throw CdpError(msg["error"]);
        auto result = msg.find("result");
        return result == msg.end() ? Json::object() : *result;
      }
    }
    if (event_observer) {
      try {
        // The observer sees every message that does not end the wait, including non-objects and
        // discard-list events, before the queue filters them.
        event_observer(msg);
      } catch (...) {  // an observer never breaks the call
      }
    }
    retain_pending_message(queue, msg);
  }
  throw CdpTimeout("CDP 调用超时：" + method);
}

qiv::HookSlot<CdpCallFn>& cdp_call_slot() {
  static qiv::HookSlot<CdpCallFn> slot(cdp_call_direct);
  return slot;
}

Json cdp_call(qiv::platform::WebSocket& ws, const std::string& method, const Json& params,
              PendingEventQueue* pending, double timeout_sec, const EventObserver& event_observer) {
  // The slot is read on every call, so a fake installed later applies to the calls that follow.
  return cdp_call_slot().get()(ws, method, params, pending, timeout_sec, event_observer);
}

namespace {
std::mutex g_cdp_url_mutex;
std::string g_cdp_url = CDP_URL_DEFAULT;
}  // namespace

std::string CDP_URL() {
  // A copy is returned under the lock, so a concurrent set_CDP_URL cannot tear the string.
  std::lock_guard<std::mutex> lock(g_cdp_url_mutex);
  return g_cdp_url;
}

void set_CDP_URL(const std::string& url) {
  std::lock_guard<std::mutex> lock(g_cdp_url_mutex);
  g_cdp_url = url;
}

}  // namespace qiv_single_bet_test_v1_5
