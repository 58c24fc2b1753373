#include "qiv_pc_mobile_runner/maintenance/probe_socket.hpp"

#include "qiv_pc_mobile_runner/maintenance/record_fields.hpp"

#include <chrono>
#include <stdexcept>

#include "qiv_pc_mobile_runner/maintenance/site_response.hpp"
#include "qiv_pc_mobile_runner/maintenance/write_policy.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/clock.hpp"
#include "util/json_bounded.hpp"
#include "util/json_value.hpp"
#include "util/settings.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace qiv_pc_mobile_runner {
namespace {

using qiv::json::member;

using namespace probe_record;

std::optional<long long> id_of(const Json& msg) {
  const Json& id = member(msg, "id");
  if (id.is_number_integer()) return id.get<long long>();
  return std::nullopt;
}

std::string path_class(const std::string& path) {
  if (path.empty() || path == "/") return "ROOT";
  const std::string lower = qiv::text::lower(path);
  if (lower.ends_with("/transform.php")) return "TRANSFORM";
  if (lower.ends_with("/transform_nl.php")) return "BET_TRANSFORM";
  return "OTHER";
}

std::string log_value(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_string()) return v.get<std::string>();
  return qiv::json::dump(v, -1);
}

}  // namespace

std::string _pc_probe_log_token(const Json& value) {
  std::string raw = qiv::json::text_of(value);
  if (raw.empty()) return "UNKNOWN";
  std::string out;
  for (char32_t cp : qiv::text::to_u32(raw)) {
    if (out.size() >= 100) break;
    const bool keep = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '_' ||
                      cp == '.' || cp == ':' || cp == '-';
    out += keep ? static_cast<char>(cp) : '_';
  }
  return out;
}

_PCMaintenanceProbeSocket::_PCMaintenanceProbeSocket(qiv::platform::WebSocket& ws_, std::string session_id_)
    : ws(ws_), session_id(std::move(session_id_)) {}

void _PCMaintenanceProbeSocket::record_navigation(const Json& result) {
  navigation_result = result.is_object() ? result : Json::object();
  if (auto f = text(navigation_result, "frameId"); !f.empty()) main_frame_id = f;
  if (auto l = text(navigation_result, "loaderId"); !l.empty()) main_loader_id = l;
}

Json _PCMaintenanceProbeSocket::observe_frame_tree(const Json& result) {
  const Json& tree = map_of(result, "frameTree");
  const Json& top = map_of(tree, "frame");
  if (member(top, "id").is_null()) return nullptr;
  main_frame_id = text(top, "id");
  main_loader_id = text(top, "loaderId");
  main_url_identity = text(top, "url");
  std::vector<const Json*> stack = {&tree};
  while (!stack.empty()) {
    const Json& node = *stack.back();
    stack.pop_back();
    const Json& frame = map_of(node, "frame");
    if (!member(frame, "id").is_null())
      frames[text(frame, "id")] = {{"loader_id", text(frame, "loaderId")},
                                   {"url", _pc_safe_page_url(text(frame, "url"))},
                                   {"parent_id", text(frame, "parentId")}};
    const Json& children = member(node, "childFrames");
    if (children.is_array())
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(&*it);
  }
  return Json::array({main_frame_id, main_loader_id, _pc_safe_page_url(text(top, "url"))});
}

const Json* _PCMaintenanceProbeSocket::current_document(const std::string& frame_id,
                                                        const std::string& loader_id) const {
  const Json* best = nullptr;
  for (const auto& [key, record] : documents.items()) {
    if (text(record, "frame_id") != frame_id || text(record, "loader_id") != loader_id) continue;
    if (!best || number(record, "sequence") > number(*best, "sequence")) best = &record;
  }
  return best;
}

const Json* _PCMaintenanceProbeSocket::latest_of_frame(const std::string& frame_id) const {
  const Json* best = nullptr;
  for (const auto& [key, record] : documents.items()) {
    if (text(record, "frame_id") != frame_id) continue;
    if (!best || number(record, "sequence") > number(*best, "sequence")) best = &record;
  }
  return best;
}

std::string _PCMaintenanceProbeSocket::document_outcome(const Json& item, const std::string& current_frame_id,
                                                        const std::string& current_loader_id) const {
  const Json* current = current_document(current_frame_id, current_loader_id);
  const long long current_sequence = current ? number(*current, "sequence") : -1;
  const bool failed = flag(item, "failed");
  if (flag(item, "blocked_by_probe")) return "PROBE_BLOCKED_REQUEST";
  if (text(item, "frame_id") != current_frame_id) return failed ? "CHILD_FRAME_FAILED" : "CHILD_FRAME_DOCUMENT";
  if (text(item, "loader_id") == current_loader_id)
    return failed ? "FINAL_MAIN_DOCUMENT_FAILED" : "FINAL_MAIN_DOCUMENT";
  // Identity, not equal contents: a copy in the history is never the live record.
  if (latest_of_frame(current_frame_id) == &item && number(item, "sequence") > current_sequence)
    return failed ? "FINAL_MAIN_DOCUMENT_FAILED" : "MAIN_DOCUMENT_PENDING";
  if (text(item, "error_text") == "net::ERR_ABORTED" && current &&
      number(*current, "sequence") > number(item, "sequence"))
    return "OLD_NAVIGATION_ABORTED";
  return failed ? "OLD_DOCUMENT_FAILED" : "OLD_DOCUMENT";
}

Json& _PCMaintenanceProbeSocket::_document(const std::string& request_id) {
  if (documents.contains(request_id)) return documents[request_id];
  Json record = Json::object();
  record["request_id"] = request_id;
  record["network_id"] = request_id;
  record["frame_id"] = "";
  record["loader_id"] = "";
  record["url"] = "";
  record["document_url"] = "";
  record["resource_type"] = "Document";
  record["status"] = nullptr;
  record["failed"] = false;
  record["error_text"] = "";
  record["blocked_by_probe"] = false;
  record["finished"] = false;
  record["sequence"] = 0;
  record["navigation_sequence"] = navigation_sequence;
  record["event_sequence"] = event_sequence;
  record["timestamp"] = monotonic_seconds();
  documents[request_id] = std::move(record);
  return documents[request_id];
}

void _PCMaintenanceProbeSocket::_observe(const std::string& method, const Json& params) {
  const std::string request_id = text(params, "requestId");
  const bool document = text(params, "type") == "Document";
  if (method == "Network.requestWillBeSent" && document && !request_id.empty()) {
    bool seeded = false;
    if (documents.contains(request_id)) {
      const Json& previous = documents[request_id];
      seeded = number(previous, "sequence") == 0 && flag(previous, "blocked_by_probe");
      if (number(previous, "sequence") != 0) {  // a redirect hop of the same request
        document_history.push_back(previous);
        if (document_history.size() > PC_PROBE_DOCUMENT_HISTORY_MAX)
          document_history.erase(document_history.begin(),
                                 document_history.end() - static_cast<long>(PC_PROBE_DOCUMENT_HISTORY_MAX));
        documents.erase(request_id);
      }
    }
    Json& record = _document(request_id);
    ++request_sequence;
    const Json& request = map_of(params, "request");
    record["frame_id"] = text(params, "frameId");
    record["loader_id"] = text(params, "loaderId");
    record["url"] = _pc_safe_page_url(text(request, "url"));
    record["document_url"] = _pc_safe_page_url(text(params, "documentURL"));
    record["sequence"] = request_sequence;
    record["navigation_sequence"] = navigation_sequence;
    record["event_sequence"] = event_sequence;
    record["timestamp"] = monotonic_seconds();
    record["blocked_by_probe"] = seeded;
  } else if (method == "Network.responseReceived" && document && !request_id.empty()) {
    Json& record = _document(request_id);
    if (auto f = text(params, "frameId"); !f.empty()) record["frame_id"] = f;
    if (auto l = text(params, "loaderId"); !l.empty()) record["loader_id"] = l;
    const Json& status = member(map_of(params, "response"), "status");
    record["status"] = status.is_number() ? Json(status.get<long long>()) : Json(nullptr);
  } else if (method == "Network.loadingFailed" && documents.contains(request_id)) {
    Json& record = documents[request_id];
    record["failed"] = true;
    record["error_text"] = _pc_maintenance_error_type(member(params, "errorText"));
    record["canceled"] = member(params, "canceled") == true;
  } else if (method == "Network.loadingFinished" && documents.contains(request_id)) {
    documents[request_id]["finished"] = true;
  } else if (method == "Page.frameNavigated") {
    const Json& frame = map_of(params, "frame");
    const std::string frame_id = text(frame, "id");
    if (frame_id.empty()) return;
    const std::string loader_id = text(frame, "loaderId");
    if (!frames.contains(frame_id) || text(frames[frame_id], "loader_id") != loader_id) ++navigation_sequence;
    frames[frame_id] = {{"loader_id", loader_id},
                        {"url", _pc_safe_page_url(text(frame, "url"))},
                        {"parent_id", text(frame, "parentId")}};
    if (member(frame, "parentId").is_null()) {
      main_frame_id = frame_id;
      main_loader_id = loader_id;
    }
  }
}

void _PCMaintenanceProbeSocket::_blocked_request(const Json& params) {
  const Json& request = map_of(params, "request");
  const std::string network_id = text(params, "networkId");
  const std::string frame_id = text(params, "frameId");
  const std::string resource_type = text(params, "resourceType");
  const Json* live = (!network_id.empty() && documents.contains(network_id)) ? &documents[network_id] : nullptr;
  if (resource_type == "Document") {
    const std::string fetch_id = text(params, "requestId");
    const std::string key = !network_id.empty() ? network_id : "FETCH:" + (fetch_id.empty() ? "UNKNOWN" : fetch_id);
    Json& record = _document(key);
    if (!frame_id.empty()) record["frame_id"] = frame_id;
    record["url"] = _pc_safe_page_url(text(request, "url"));
    record["blocked_by_probe"] = true;
    if (network_id.empty()) {
      record["request_id"] = "";
      record["network_id"] = "";
      record["fetch_request_id"] = fetch_id;
    }
    live = &record;
  }
  const Json frame = frames.contains(frame_id) ? frames[frame_id] : Json::object();

  bool same_origin = false;
  std::string host = "UNKNOWN", path = "UNKNOWN";
  if (auto parts = qiv::url::split_checked(text(request, "url"))) {
    same_origin = parts->scheme == "https" && parts->netloc == qiv::settings::site_host();
    host = _pc_probe_log_token(parts->hostname);
    path = path_class(parts->path);
  }
  std::string method = qiv::text::upper(text(request, "method"));
  if (method.empty()) method = "GET";
  Json is_main = "UNKNOWN";
  if (!frame_id.empty() && !main_frame_id.empty()) is_main = frame_id == main_frame_id && resource_type == "Document";
  const std::string loader = (live && !text(*live, "loader_id").empty()) ? text(*live, "loader_id")
                                                                          : text(frame, "loader_id");
  Json entry = Json::object();
  entry["method"] = _pc_probe_log_token(method);
  entry["resourceType"] = _pc_probe_log_token(resource_type);
  entry["same_origin"] = same_origin;
  entry["host"] = host;
  entry["path_class"] = path;
  entry["is_main_document"] = is_main;
  entry["frameId"] = _pc_probe_log_token(frame_id);
  entry["loaderId"] = _pc_probe_log_token(loader);
  entry["networkId"] = _pc_probe_log_token(network_id);
  entry["fetch_request_id"] = _pc_probe_log_token(text(params, "requestId"));
  entry["sequence"] = event_sequence;
  entry["navigation_sequence"] = navigation_sequence;
  entry["reason"] = "WRITE_POLICY_BLOCK";
  entry["blocked_by_probe"] = true;
  std::string line = "[PC维护探测] action=BLOCKED_REQUEST";
  for (const auto& [key, value] : entry.items()) line += " " + key + "=" + log_value(value);
  blocked_requests.push_back(std::move(entry));
  print_line(line);
}

void _PCMaintenanceProbeSocket::send(const std::string& raw) {
  Json command = qiv::json::parse_devtools_message(raw);
  const auto id = id_of(command);
  if (!command.is_object() || !id) throw std::invalid_argument("探测会话命令缺少 id。");
  command["sessionId"] = session_id;
  command_ids.insert(*id);
  ws.send_text(qiv::json::dump(command, -1));
}

void _PCMaintenanceProbeSocket::_intercept_request(const Json& params) {
  const bool allowed = _pc_maintenance_probe_request_allowed(map_of(params, "request"));
  if (!allowed) {
    ++blocked_writes;
    _blocked_request(params);
  }
  const Json& request_id = member(params, "requestId");
  if (request_id.is_null()) throw std::runtime_error("暂停的请求缺少 requestId。");
  const long long id = qiv_single_bet_test_v1_5::next_call_id();
  Json command = {{"id", id}, {"method", allowed ? "Fetch.continueRequest" : "Fetch.failRequest"}};
  command["params"] = {{"requestId", request_id}};
  if (!allowed) command["params"]["errorReason"] = "Aborted";
  interceptor_ids.insert(id);
  send(qiv::json::dump(command, -1));
}

void _PCMaintenanceProbeSocket::observe_cleanup_message(const Json& message) {
  if (auto id = id_of(message); id && interceptor_ids.count(*id)) {
    interceptor_ids.erase(*id);
    command_ids.erase(*id);
    if (!member(message, "error").is_null()) interception_error = "INTERCEPTION_FAILED";
    return;
  }
  if (text(message, "sessionId") != session_id) return;
  const std::string method = text(message, "method");
  if (!method.empty()) ++event_sequence;
  if (method == "Fetch.requestPaused") {
    try {
      _intercept_request(map_of(message, "params"));
    } catch (const std::exception&) {
      interception_error = "INTERCEPTION_FAILED";
    }
    return;
  }
  _observe(method, map_of(message, "params"));
}

std::string _PCMaintenanceProbeSocket::recv() {
  const double deadline = monotonic_seconds() + PC_PROBE_RECV_TIMEOUT;
  for (;;) {
    if (monotonic_seconds() >= deadline) throw qiv::platform::WebSocketTimeout("");
    std::string raw = ws.receive_text();
    const Json message = qiv::json::parse_devtools_message(raw);
    const auto id = id_of(message);
    const bool own = text(message, "sessionId") == session_id;
    if (!own && !(id && command_ids.count(*id))) continue;
    if (id && interceptor_ids.count(*id)) {
      interceptor_ids.erase(*id);
      command_ids.erase(*id);
      if (!member(message, "error").is_null()) interception_error = "INTERCEPTION_FAILED";
      continue;
    }
    const Json& params = map_of(message, "params");
    const std::string method = text(message, "method");
    if (!method.empty()) ++event_sequence;
    if (method == "Fetch.requestPaused") {
      _intercept_request(params);
      continue;
    }
    _observe(method, params);
    if (id) command_ids.erase(*id);
    return raw;
  }
}

}  // namespace qiv_pc_mobile_runner
