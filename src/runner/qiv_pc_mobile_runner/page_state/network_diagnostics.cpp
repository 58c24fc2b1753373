/*
 * Folds received CDP network events into a login page tracker and turns a page snapshot plus that
 * tracker into a flat diagnostic record and a deduplicated log line. fold_all passes each message
 * to fold_one, which takes each (method, requestId) pair once, stores request URL and type, and
 * sets or clears the failure flag. bound_tracker then trims the seen set and the request map.
 * _pc_login_page_diagnostics reads the snapshot, _pc_with_login_page_diagnostics merges the result
 * into a state record, and _pc_log_login_page_diagnostics prints it only when its twelve-value
 * signature changes.
 */
#include "qiv_pc_mobile_runner/page_state/network_diagnostics.hpp"

#include <array>
#include <iterator>

#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_pc_mobile_runner {

namespace {

// Lower-case substrings that mark a URL as login related; they are matched against the lowered
// URL.
constexpr std::array<const char*, 3> kLoginMarkers = {"login", "signin", "auth"};
// These types count as failures only when their URL is login related; a Document counts
// regardless.
constexpr std::array<const char*, 4> kLoginResourceTypes = {"Stylesheet", "Script", "XHR", "Fetch"};
// Matched against the upper-cased error text, so any casing counts: "net::err_connection_reset"
// matches.
constexpr std::array<const char*, 4> kConnectionErrors = {"ERR_CONNECTION_RESET", "ERR_CONNECTION_TIMED_OUT",
                                                         "ERR_TIMED_OUT", "ERR_CONNECTION_CLOSED"};

// True when any marker occurs as a substring of `text`; the match is case-sensitive, so callers
// lower or upper the text first.
template <class Array>
bool any_in(const std::string& text, const Array& markers) {
  for (const char* marker : markers) {
    if (text.find(marker) != std::string::npos) return true;
  }
  return false;
}

// Exact, case-sensitive equality with one of the names.
template <class Array>
bool one_of(const std::string& value, const Array& names) {
  for (const char* name : names) {
    if (value == name) return true;
  }
  return false;
}

std::string text_member(const qiv::Json& record, const char* key) { return qiv::json::member_text(record, key); }

void fold_one(const qiv::Json& message, PCLoginPageTracker& tracker, const std::string& site_root) {
  if (!message.is_object()) return;
  const std::string method = text_member(message, "method");
  const qiv::Json& params = qiv::json::member(message, "params");
  const std::string request_id = text_member(params, "requestId");
  // Messages without a requestId are ignored entirely.
  if (request_id.empty()) return;
  // emplace reports false for a pair already present, so re-reading the same queue folds nothing
  // twice; requestWillBeSent and loadingFailed for one id are distinct pairs and both fold.
  if (!tracker.network_seen.emplace(method, request_id).second) return;

  if (method == "Network.requestWillBeSent") {
    const std::string url = _pc_safe_page_url_value(qiv::json::member(qiv::json::member(params, "request"), "url"));
    const std::string type = text_member(params, "type");
    tracker.network_requests[request_id] =
        qiv::Json{{"url", url}, {"type", type}, {"frame_id", text_member(params, "frameId")}};
    // A new site Document request starts a fresh load, so earlier failures no longer describe the
    // page and are cleared.
    if (type == "Document" && qiv::text::starts_with(url, site_root)) {
      tracker.network_failure = false;
      tracker.network_error_text.clear();
    }
  } else if (method == "Network.loadingFailed") {
    const qiv::Json* stored = qiv::json::find_member(tracker.network_requests, request_id);
    // A failure for a request never seen falls back to an empty record; its URL is then empty,
    // matches neither the site root nor a login marker, and only a Document failure with a
    // connection error can set the flag.
    const qiv::Json& seen = stored ? *stored : qiv::Json::object();
    std::string type = text_member(params, "type");
    if (type.empty()) type = text_member(seen, "type");
    const std::string url = text_member(seen, "url");
    // The error text is cut to PC_NETWORK_ERROR_TEXT_LIMIT (160) before it is matched and stored.
    const std::string error_text = qiv::text::slice(text_member(params, "errorText"), 0, PC_NETWORK_ERROR_TEXT_LIMIT);
    const bool login_resource = any_in(qiv::text::lower(url), kLoginMarkers);
    const bool relevant_type = type == "Document" || (one_of(type, kLoginResourceTypes) && login_resource);
    const bool relevant_error = any_in(qiv::text::upper(error_text), kConnectionErrors);
    // Example: a Script at a site URL containing "login" sets the failure with any error; the same
    // Script at another host sets it only on a connection error such as ERR_TIMED_OUT; an Image
    // never sets it.
    if (relevant_type && (qiv::text::starts_with(url, site_root) || relevant_error)) {
      tracker.network_failure = true;
      // An empty error text is replaced by the event name, so the flag is never set without a
      // text.
      tracker.network_error_text = error_text.empty() ? "Network.loadingFailed" : error_text;
    }
  }
}

void bound_tracker(PCLoginPageTracker& tracker) {
  // Example: at 513 pairs the set is cut to its first 256 in std::set order, by method and then
  // request id, which is not the order of arrival.
  if (tracker.network_seen.size() > PC_NETWORK_SEEN_MAX) {
    auto keep_end = tracker.network_seen.begin();
    std::advance(keep_end, PC_NETWORK_SEEN_KEEP);
    tracker.network_seen.erase(keep_end, tracker.network_seen.end());
  }
  qiv::Json& requests = tracker.network_requests;
  // Example: at 257 entries the first 129 are skipped and the last 128 kept; these are the newest
  // only because the map keeps insertion order.
  if (requests.size() > PC_NETWORK_REQUESTS_MAX) {
    qiv::Json newest = qiv::Json::object();
    auto it = requests.begin();
    std::advance(it, requests.size() - PC_NETWORK_REQUESTS_KEEP);
    for (; it != requests.end(); ++it) newest[it.key()] = it.value();
    requests = std::move(newest);
  }
}

template <class Messages>
void fold_all(const Messages& messages, PCLoginPageTracker& tracker) {
  // QIV_URL() is read once per batch, and trimming happens after the whole batch, so sizes may
  // pass the limits while folding.
  const std::string site_root = QIV_URL();
  for (const qiv::Json& message : messages) fold_one(message, tracker, site_root);
  bound_tracker(tracker);
}

std::string state_word(const qiv::Json& value) {
  // Null and values whose text form is empty both become "UNKNOWN".
  const std::string text = value.is_null() ? std::string() : qiv::text_form(value);
  return text.empty() ? std::string("UNKNOWN") : text;
}

qiv::Json text_list(const qiv::Json& value) {
  qiv::Json list = qiv::Json::array();
  if (!value.is_array()) return list;
  // Each item becomes text, with null as an empty string; a non-array gives an empty list.
  for (const qiv::Json& item : value) list.push_back(item.is_null() ? std::string() : qiv::text_form(item));
  return list;
}

// Spells booleans as True or False in the log line.
const char* py_bool(bool value) { return value ? "True" : "False"; }

// Parallel by index to kDiagnosticFlagWords: each record key and its log word; the flags also fill
// signature positions 4 to 9.
constexpr std::array<const char*, 6> kDiagnosticFlags = {"login_input_found",    "password_input_found",
                                                         "login_button_found",   "login_button_hittest",
                                                         "loading_overlay_visible", "network_failure"};
constexpr std::array<const char*, 6> kDiagnosticFlagWords = {"LOGIN_INPUT_FOUND",    "PASSWORD_INPUT_FOUND",
                                                             "LOGIN_BUTTON_FOUND",   "LOGIN_BUTTON_HITTEST",
                                                             "LOADING_OVERLAY_VISIBLE", "NETWORK_FAILURE"};

}  // namespace

void _pc_collect_login_network_diagnostics(const qiv_single_bet_test_v1_5::PendingEventQueue& pending,
                                           PCLoginPageTracker& tracker) {
  fold_all(pending, tracker);
}

void _pc_collect_login_network_diagnostics(const std::vector<qiv::Json>& messages, PCLoginPageTracker& tracker) {
  fold_all(messages, tracker);
}

qiv::Json _pc_login_page_diagnostics(const qiv::Json& top, const PCLoginPageTracker& tracker) {
  const qiv::Json& login = qiv::json::member(top, "login");
  const qiv::Json& details = qiv::json::member(top, "frameDetails");
  qiv::Json urls = qiv::Json::array(), ready = qiv::Json::array();
  // Counts only object entries of frameDetails, and appends URLs and ready states in step, so the
  // count and both lists stay aligned.
  int frames = 0;
  if (details.is_array()) {
    for (const qiv::Json& frame : details) {
      if (!frame.is_object()) continue;
      ++frames;
      const std::string url = _pc_safe_page_url_value(qiv::json::member(frame, "url"));
      // A URL that the safe form rejects shows as "UNKNOWN".
      urls.push_back(url.empty() ? std::string("UNKNOWN") : url);
      ready.push_back(state_word(qiv::json::member(frame, "readyState")));
    }
  }
  auto truth = [](const qiv::Json& v) { return qiv::json::is_set(v); };
  // Page and control facts come from the snapshot, but the two network keys come from the tracker,
  // so the collect step must run first for them to be current.
  return qiv::Json{
      {"login_page_ready_state", state_word(qiv::json::member(top, "readyState"))},
      {"login_frame_count", frames},
      {"login_frame_urls", urls},
      {"login_frame_ready_state", ready},
      {"login_input_found", truth(qiv::json::member(login, "user"))},
      {"password_input_found", truth(qiv::json::member(login, "password"))},
      {"login_button_found", truth(qiv::json::member(login, "submit"))},
      {"login_button_hittest", truth(qiv::json::member(top, "loginButtonHitTest"))},
      {"loading_overlay_visible", truth(qiv::json::member(top, "loadingOverlayVisible"))},
      {"network_failure", tracker.network_failure},
      {"network_error_text", tracker.network_error_text},
  };
}

qiv::Json _pc_with_login_page_diagnostics(const qiv::Json& result, const qiv::Json& diagnostics) {
  // Starts from a copy; diagnostic keys overwrite keys of the same name, and a non-object result
  // is replaced by an empty record.
  qiv::Json merged = result.is_object() ? result : qiv::Json::object();
  if (diagnostics.is_object()) {
    for (auto it = diagnostics.begin(); it != diagnostics.end(); ++it) merged[it.key()] = it.value();
  }
  return merged;
}

void _pc_log_login_page_diagnostics(const qiv::Json& details, const std::string& recovery_action) {
  if (!details.is_object()) return;
  const std::string state = state_word(qiv::json::member(details, "state"));
  const std::string ready = state_word(qiv::json::member(details, "login_page_ready_state"));
  const qiv::Json urls = text_list(qiv::json::member(details, "login_frame_urls"));
  const qiv::Json ready_states = text_list(qiv::json::member(details, "login_frame_ready_state"));
  const std::string error_text = qiv::json::member_text(details, "network_error_text");
  const std::string action = recovery_action.empty() ? std::string("NONE") : recovery_action;

  // State, ready state and both lists, then six flags, the error text and the action make twelve
  // values; the frame count is left out, so a change in the count alone prints nothing.
  qiv::Json signature = qiv::Json::array({state, ready, urls, ready_states});
  for (const char* flag : kDiagnosticFlags) signature.push_back(qiv::json::is_set(qiv::json::member(details, flag)));
  signature.push_back(error_text);
  signature.push_back(action);

  // The signature lives on the current generation's tracker, so a new page target generation
  // prints its first line even when nothing else changed.
  PCLoginPageTrackerPtr tracker = _pc_login_page_tracker(nullptr).second;
  if (tracker->last_diagnostic_signature == signature) return;
  tracker->last_diagnostic_signature = signature;

  const qiv::Json& count = qiv::json::member(details, "login_frame_count");
  // A count that is not a number prints as 0.
  const long long frames = count.is_number() ? count.get<long long>() : 0;
  std::string line = "[PC登录页诊断] LOGIN_PAGE_READY_STATE=" + ready + "；LOGIN_FRAME_COUNT=" + std::to_string(frames) +
                     "；LOGIN_FRAME_URLS=" + qiv::json_line(urls) +
                     "；LOGIN_FRAME_READY_STATE=" + qiv::json_line(ready_states);
  for (std::size_t i = 0; i < kDiagnosticFlags.size(); ++i) {
    // Flags are read back from signature index 4 onward, where the loop above placed them in the
    // same order.
    line += std::string("；") + kDiagnosticFlagWords[i] + "=" + py_bool(signature[4 + i].get<bool>());
  }
  // An empty error text prints as "-".
  line += "；NETWORK_ERROR_TEXT=" + (error_text.empty() ? std::string("-") : error_text) +
          "；LOGIN_PAGE_STATE=" + state + "；RECOVERY_ACTION=" + action + "。";
  // console_safe is applied to the whole line, which carries page-supplied URLs and error text.
  print_line(qiv::console_safe(line));
}

}  // namespace qiv_pc_mobile_runner
