#pragma once
// DevTools Protocol calls on a page's WebSocket: one numbered command, then the
// wait for the reply with the same number. Everything else read meanwhile (events,
// late replies) goes to an optional observer and then, by fixed rules, into the
// socket's PendingEventQueue, where other parts of the system read the events they
// need.
#include <cstddef>
#include <deque>
#include <functional>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/websocket.hpp"
#include "util/errors.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

namespace qiv_single_bet_test_v1_5 {

using qiv::Json;

// The messages kept for one page socket, oldest at the front. Add only through
// retain_pending_message(s); one queue per socket, used by one thread at a time.
using PendingEventQueue = std::deque<Json>;

inline constexpr std::size_t PENDING_MAX_MESSAGES = 512;

// High-volume events that are never queued.
bool is_pending_discard_method(std::string_view method);
// Events evicted only when nothing else can be.
bool is_pending_protected_method(std::string_view method);
const std::vector<std::string>& PENDING_DISCARD_METHODS();
const std::vector<std::string>& PENDING_PROTECTED_METHODS();

// Stores one message unless it is not a JSON object or its method is on the discard
// list; evicts first while the queue holds 512 or more. True when stored.
bool retain_pending_message(PendingEventQueue& pending, const Json& msg);
// retain_pending_message for each message, in order (an array, or one message).
void retain_pending_messages(PendingEventQueue& pending, const std::vector<Json>& messages);
// Removes the oldest message whose method is not protected; when every message is
// protected, the oldest of all.
void _discard_oldest_safe_pending(PendingEventQueue& pending);

// The next message of a page socket for a caller that reads events: the oldest queued
// one, else one received (nothing on a receive time-out). A decoding error reaches the
// caller as it is. `pending` may be null.
std::optional<Json> next_page_message(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

// Command ids: one counter per process, 3000 at start; the first id is 3001.
long long next_call_id();

// A CDP error reply: the runtime-error kind; error() is the reply's "error" member,
// and the text is its JSON form (holding its code and message).
class CdpError : public std::runtime_error {
 public:
  explicit CdpError(const Json& error);
  const Json& error() const { return error_; }

 private:
  Json error_;
};

// No reply in time: the time-out kind, text "CDP 调用超时：" and the method.
class CdpTimeout : public qiv::TimeoutError {
 public:
  using qiv::TimeoutError::TimeoutError;
};

using EventObserver = std::function<void(const Json&)>;
using CdpCallFn = Json(qiv::platform::WebSocket& ws, const std::string& method, const Json& params,
                       PendingEventQueue* pending, double timeout_sec, const EventObserver& event_observer);

// Sends `method` with `params` (null or {} both send {}) and returns the reply's
// "result" ({} when it has none). `pending` null: a queue of this call only.
// Throws CdpError for an error reply, CdpTimeout when no reply came within
// timeout_sec (tested between receives), and passes on the socket's own failures
// and the JSON decoding error unchanged. Errors of the observer are ignored.
// Calls go through the replaceable slot below.
Json cdp_call(qiv::platform::WebSocket& ws, const std::string& method, const Json& params = Json::object(),
              PendingEventQueue* pending = nullptr, double timeout_sec = 20,
              const EventObserver& event_observer = nullptr);

// The real call; the slot's initial value.
Json cdp_call_direct(qiv::platform::WebSocket& ws, const std::string& method, const Json& params,
                     PendingEventQueue* pending, double timeout_sec, const EventObserver& event_observer);

// Replaceable entry point of cdp_call (self-test modes install fakes here).
qiv::HookSlot<CdpCallFn>& cdp_call_slot();

// Address of the DevTools target list of the browser the system drives.
inline constexpr const char* CDP_URL_DEFAULT = "http://127.0.0.1:9222/json";
std::string CDP_URL();
void set_CDP_URL(const std::string& url);

}  // namespace qiv_single_bet_test_v1_5
