#pragma once
// The flat DevTools session of the hidden maintenance probe tab, offered as a
// connection that cdp_call drives like a page socket. Flat CDP session on a hidden,
// owned target; never binds the main target.
//  - every command sent through it carries the probe session id;
//  - only the probe session's messages and the replies to its own commands come back;
//  - every paused request of the tab is answered here and never handed on: continued
//    when the write policy allows it, failed with "Aborted" (counted, recorded and
//    logged) otherwise;
//  - the tab's document requests and frames are folded into records.
// It neither opens nor closes the browser connection.
#include <set>
#include <string>
#include <vector>

#include "platform/websocket.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

using qiv::Json;

inline constexpr size_t PC_PROBE_DOCUMENT_HISTORY_MAX = 128;
inline constexpr double PC_PROBE_RECV_TIMEOUT = 0.5;

// A value for a key=value probe log line: "UNKNOWN" when empty, every character other
// than ASCII letters, digits and "_.:-" as "_", at most 100 characters.
std::string _pc_probe_log_token(const Json& value);

class _PCMaintenanceProbeSocket final : public qiv::platform::WebSocket {
 public:
  _PCMaintenanceProbeSocket(qiv::platform::WebSocket& ws, std::string session_id);

  // The reply of Page.navigate (or null): kept, and its frame and loader ids become the
  // main ones when non-empty.
  void record_navigation(const Json& result);
  // The reply of Page.getFrameTree: [main frame id, main loader id, safe top URL], or
  // null when the tree has no top frame id (nothing changes then).
  Json observe_frame_tree(const Json& result);
  // The live record of the frame and loader with the highest sequence, or null.
  const Json* current_document(const std::string& frame_id, const std::string& loader_id) const;
  // A PCProbeDocumentOutcome word for a record of `documents` or `document_history`.
  std::string document_outcome(const Json& item, const std::string& current_frame_id,
                               const std::string& current_loader_id) const;
  // The live record under a key, created when missing.
  Json& _document(const std::string& request_id);
  void _observe(const std::string& method, const Json& params);
  void _blocked_request(const Json& params);
  // One command text with an `id`; sent with the probe session id.
  void send(const std::string& raw);
  void _intercept_request(const Json& params);
  // A message somebody else read from the browser connection during the cleanup.
  void observe_cleanup_message(const Json& message);
  // The next message for the caller; WebSocketTimeout after 0.5 s without one.
  std::string recv();

  // The connection face cdp_call uses.
  void send_text(const std::string& text) override { send(text); }
  std::string receive_text() override { return recv(); }
  void set_receive_timeout(double) override {}
  double receive_timeout() const override { return PC_PROBE_RECV_TIMEOUT; }
  // The browser connection belongs to the opener and stays open.
  void close() override {}
  bool is_open() const override { return ws.is_open(); }

  qiv::platform::WebSocket& ws;
  std::string session_id;
  std::set<long long> command_ids;
  std::set<long long> interceptor_ids;
  std::string interception_error;
  long long blocked_writes = 0;
  std::vector<Json> blocked_requests;
  Json documents = Json::object();  // request id -> record, in the order first filed
  std::vector<Json> document_history;
  Json frames = Json::object();     // frame id -> {loader_id, url, parent_id}
  std::string main_frame_id;
  std::string main_loader_id;
  std::string main_url_identity;
  Json navigation_result = Json::object();
  long long navigation_sequence = 0;
  long long request_sequence = 0;
  long long event_sequence = 0;

 private:
  // The record of `frame` with the highest sequence among the live ones (first on ties).
  const Json* latest_of_frame(const std::string& frame_id) const;
};

}  // namespace qiv_pc_mobile_runner
