/*
 * Simulates a browser DevTools endpoint. Each connect() makes a Socket that the world owns. Every
 * command sent on a socket is parsed, logged in commands and answered by handle(), and its events
 * and reply are queued for recv() to return in order. Targets, their delayed destruction and the
 * submit counters live in the world and are shared by all sockets. Each socket keeps its own
 * session, navigation flag, observation index and held interceptions. A navigation first fails an
 * old document; later frame-tree reads emit the new loader's document events, chosen by
 * options.scenario, and every second read moves to the next observation.
 */
#include "qiv_pc_mobile_runner/self_test/raw_probe_world.hpp"

#include <algorithm>
#include <stdexcept>

#include "qiv_pc_mobile_runner/self_test/maintenance_smoke.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "util/json_bounded.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {

namespace {

// Id of the target that exists from construction; target_leaks counts every other id.
constexpr const char* kMain = "MAIN_SMOKE";

// The connection the verification holds; the socket's state stays with the world.
class SocketConnection final : public qiv::platform::WebSocket {
 public:
  // Shares ownership with world.sockets, so the world can still inspect the socket's state after
  // this connection is destroyed.
  explicit SocketConnection(std::shared_ptr<RawProbeWorld::Socket> socket) : socket_(std::move(socket)) {}
  void send_text(const std::string& text) override { socket_->send(text); }
  std::string receive_text() override { return socket_->recv(); }
  // The timeout cannot be changed: each empty receive costs 0.05 virtual seconds in Socket::recv
  // whatever is set here.
  void set_receive_timeout(double) override {}
  double receive_timeout() const override { return 0.05; }
  void close() override { socket_->close(); }
  bool is_open() const override { return !socket_->closed; }

 private:
  std::shared_ptr<RawProbeWorld::Socket> socket_;
};

// Returns params only when it is a non-empty object; a missing, non-object or empty value yields
// an empty object, which the equality checks in handle then compare against their expected JSON.
Json params_of(const Json& command) {
  auto it = command.find("params");
  if (it == command.end() || !it->is_object() || it->empty()) return Json::object();
  return *it;
}

// Yields an empty string when the key is absent or not a string, so a numeric requestId becomes ""
// and the fetch_actions lookup throws std::out_of_range.
std::string text_member(const Json& map, const char* key) {
  auto it = map.find(key);
  return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

const std::string& probe_canary() {
  static const std::string canary = "XQZ_PROBE_CANARY_K";
  return canary;
}

RawProbeWorld::RawProbeWorld(ProbeClock& clock, RawProbeWorldOptions options)
    : clock(clock), options([&] {
        if (options.observations.empty()) options.observations.push_back({"LOADER_NEW", QIV_URL(), std::nullopt});
        return options;
      }()) {
  // MAIN_SMOKE exists from the start, so target_leaks is 0 before any createTarget.
  targets[kMain] = Json{{"targetId", kMain}, {"type", "page"}, {"url", QIV_URL()}};
}

Json RawProbeWorld::protocol() const {
  Json parameters = Json::array();
  // With options.supported false the createTarget parameter list stays empty, so "hidden" is not
  // offered.
  if (options.supported) parameters.push_back(Json{{"name", "hidden"}});
  return Json{{"domains", Json::array({Json{
                              {"domain", "Target"},
                              {"commands", Json::array({Json{{"name", "createTarget"}, {"parameters", parameters}}})}}})}};
}

std::unique_ptr<qiv::platform::WebSocket> RawProbeWorld::connect() {
  auto socket = std::make_shared<Socket>(*this);
  sockets.push_back(socket);
  return std::make_unique<SocketConnection>(socket);
}

void RawProbeWorld::expire_targets() {
  for (auto it = destroy_at.begin(); it != destroy_at.end();) {
    // The <= makes a close_delay of 0 remove the target at the next getTargets even if the clock
    // has not moved; erasing through the returned iterator keeps the loop valid.
    if (it->second <= clock.now) {
      targets.erase(it->first);
      it = destroy_at.erase(it);
    } else {
      ++it;
    }
  }
}

// Does not call expire_targets, so a target whose destruction time has passed still counts until
// the next Target.getTargets.
int RawProbeWorld::target_leaks() const {
  int leaks = 0;
  for (const auto& [id, info] : targets.items())
    if (id != kMain) ++leaks;
  return leaks;
}

long long RawProbeWorld::dom_observations() const {
  long long sum = 0;
  for (const auto& socket : sockets) sum += socket->dom_observations;
  return sum;
}

bool RawProbeWorld::all_sockets_closed() const {
  return std::all_of(sockets.begin(), sockets.end(), [](const auto& s) { return s->closed; });
}

void RawProbeWorld::Socket::event(const std::string& method, Json params) {
  // Events carry the socket's current session_id, which is empty until attachToTarget; in send
  // they are queued ahead of the command's reply.
  messages.push_back(Json{{"sessionId", session_id}, {"method", method}, {"params", std::move(params)}});
}

void RawProbeWorld::Socket::document(const std::string& request_id, const std::string& loader_id,
                                     const DocumentOptions& o) {
  const std::string url = o.url.value_or(QIV_URL());
  const double now = world.clock.now;
  // A non-empty blocked_action turns the document into a POST that is paused and left unanswered
  // here; its outcome comes from a later Fetch.failRequest or Fetch.continueRequest.
  const bool blocked = !o.blocked_action.empty();
  event("Network.requestWillBeSent", Json{{"requestId", request_id},
                                          {"frameId", o.frame_id},
                                          {"loaderId", loader_id},
                                          {"documentURL", url},
                                          {"type", "Document"},
                                          {"timestamp", now},
                                          {"request", Json{{"url", url}, {"method", blocked ? "POST" : "GET"}}}});
  if (blocked) {
    // Interception ids are FETCH_ plus the request id, e.g. REQ_CHILD_LOGIN gives
    // FETCH_REQ_CHILD_LOGIN; fetch_actions maps the id back to the request and its action.
    const std::string interception = "FETCH_" + request_id;
    fetch_actions[interception] = {request_id, o.blocked_action};
    event("Fetch.requestPaused",
          Json{{"requestId", interception},
               {"networkId", request_id},
               {"frameId", o.frame_id},
               {"resourceType", "Document"},
               {"request", Json{{"url", url},
                                {"method", "POST"},
                                {"postData", "p=" + o.blocked_action + "&token=" + probe_canary()}}}});
    return;
  }
  // A failure emits only loadingFailed; canceled is true only for net::ERR_ABORTED, so a
  // connection reset reads as a real error.
  if (!o.failed.empty()) {
    event("Network.loadingFailed", Json{{"requestId", request_id},
                                        {"type", "Document"},
                                        {"errorText", o.failed},
                                        {"canceled", o.failed == "net::ERR_ABORTED"},
                                        {"timestamp", now}});
    return;
  }
  event("Network.responseReceived", Json{{"requestId", request_id},
                                         {"frameId", o.frame_id},
                                         {"loaderId", loader_id},
                                         {"type", "Document"},
                                         {"response", Json{{"url", url}, {"status", 200}}}});
  event("Network.loadingFinished", Json{{"requestId", request_id}});
  // Only the main frame reports frameNavigated; child documents end at loadingFinished.
  if (o.frame_id == "MAIN_FRAME")
    event("Page.frameNavigated", Json{{"frame", Json{{"id", o.frame_id}, {"loaderId", loader_id}, {"url", url}}}});
}

const ProbeObservation& RawProbeWorld::Socket::snapshot() const {
  const auto& list = world.options.observations;
  // Clamps the index at the last observation: with two observations an index of 5 reads the
  // second, so the page stays in its final state.
  return list[std::min(observation, list.size() - 1)];
}

// URL and ready state come from the current observation. The login controls are always shown and
// enabled; the scenario changes only the title (challenge) and the maintenance signal
// (maintenance).
Json RawProbeWorld::Socket::normal_top() const {
  const ProbeObservation& current = snapshot();
  const std::string& scenario = world.options.scenario;
  Json signals = Json::array();
  if (scenario == "maintenance") signals.push_back("WEBSITE_SYSTEM_MAINTENANCE_ZH");
  return Json{{"documentUrl", current.url},
              {"title", scenario == "challenge" ? "Just a moment..." : "QIV"},
              {"readyState", current.ready.value_or("complete")},
              {"login", Json{{"user", true}, {"password", true}, {"submit", true}}},
              {"loginButtonHitTest", true},
              {"loginButtonEnabled", true},
              {"loadingOverlayVisible", false},
              {"kick", Json::object()},
              {"authenticated", Json::object()},
              {"maintenanceSignals", signals},
              {"maintenanceSources", Json::array()},
              {"readableFrames", 0},
              {"frameDetails", Json::array()},
              {"inaccessibleFrames", 0}};
}

Json RawProbeWorld::Socket::frame_tree(const std::string& loader, const std::string& url) const {
  return Json{{"frameTree", Json{{"frame", Json{{"id", "MAIN_FRAME"}, {"loaderId", loader}, {"url", url}}}}}};
}

Json RawProbeWorld::Socket::read_frame_tree_after_navigation() {
  const ProbeObservation current = snapshot();
  const std::string& scenario = world.options.scenario;
  // Each loader's document events are emitted once per socket: insert reports whether the loader
  // is new, so repeated reads of one observation queue nothing more.
  if (emitted_loaders.insert(current.loader).second) {
    // final_reset fails the new main document and blocked_main holds it. Every other scenario
    // loads it; child_abort adds an aborted child frame, and blocked_child adds two held child
    // posts with the actions login and FT_bet.
    if (scenario == "final_reset") {
      document(
          "REQ_NEW", current.loader,
          {.failed = "net::ERR_CONNECTION_RESET", .frame_id = "MAIN_FRAME", .url = current.url, .blocked_action = ""});
    } else if (scenario == "blocked_main") {
      document("REQ_NEW", current.loader,
               {.failed = "", .frame_id = "MAIN_FRAME", .url = current.url, .blocked_action = "login"});
    } else {
      document("REQ_NEW", current.loader,
               {.failed = "", .frame_id = "MAIN_FRAME", .url = current.url, .blocked_action = ""});
      if (scenario == "child_abort")
        document("REQ_CHILD", "CHILD_LOADER",
                 {.failed = "net::ERR_ABORTED", .frame_id = "CHILD_FRAME", .url = std::nullopt, .blocked_action = ""});
      if (scenario == "blocked_child")
        for (const auto& [suffix, action] : {std::pair{"LOGIN", "login"}, std::pair{"BET", "FT_bet"}})
          document(std::string("REQ_CHILD_") + suffix, std::string("CHILD_") + suffix,
                   {.failed = "",
                    .frame_id = std::string("CHILD_FRAME_") + suffix,
                    .url = std::nullopt,
                    .blocked_action = action});
    }
  }
  Json result = frame_tree(current.loader, current.url);
  // Reads 1 and 2 see observation 0 and reads 3 and 4 see observation 1; after that snapshot
  // clamps at the last observation.
  if (++tree_reads % 2 == 0) ++observation;
  return result;
}

// Returns the result for the reply. It may also put an error member into reply and queue events,
// which come before the reply in the queue.
Json RawProbeWorld::Socket::handle(const std::string& method, const Json& params, Json& reply) {
  auto& w = world;
  if (method == "Target.createTarget") {
    // Only exactly url about:blank, hidden true and background true passes; any other parameter
    // set fails the smoke check.
    smoke_check(params == Json{{"url", "about:blank"}, {"hidden", true}, {"background", true}});
    // Ids are numbered across the whole world, so the second target created on any socket is
    // OWNED_2.
    target_id = "OWNED_" + std::to_string(w.created.size() + 1);
    w.created.push_back(target_id);
    w.targets[target_id] = Json{{"targetId", target_id}, {"type", "page"}, {"url", "about:blank"}};
    return Json{{"targetId", target_id}};
  }
  if (method == "Target.attachToTarget") {
    // The check requires the target this socket created, so createTarget must come first on the
    // same socket.
    smoke_check(params == Json{{"targetId", target_id}, {"flatten", true}});
    session_id = "SESSION_" + target_id;
    return Json{{"sessionId", session_id}};
  }
  if (method == "Page.navigate") {
    smoke_check(params == Json{{"url", QIV_URL()}});
    navigated = true;
    // The old document is aborted in every scenario except old_reset, where it fails with a
    // connection reset.
    const std::string old_error = w.options.scenario == "old_reset" ? "net::ERR_CONNECTION_RESET" : "net::ERR_ABORTED";
    document("REQ_OLD", "LOADER_OLD",
             {.failed = old_error, .frame_id = "MAIN_FRAME", .url = std::nullopt, .blocked_action = ""});
    // The reply names only the old loader and its error; the new loader appears only through later
    // getFrameTree reads.
    return Json{{"frameId", "MAIN_FRAME"}, {"loaderId", "LOADER_OLD"}, {"errorText", old_error}};
  }
  if (method == "Page.getFrameTree")
    return navigated ? read_frame_tree_after_navigation() : frame_tree("BLANK", "about:blank");
  if (method == "Runtime.evaluate") {
    Json value;
    // An expression containing "challengeVisible:" is answered with the challenge flags and not
    // counted; any other expression returns the page evidence and adds one DOM observation.
    if (text_member(params, "expression").find("challengeVisible:") != std::string::npos) {
      value = Json{{"challengeVisible", w.options.scenario == "challenge"}, {"bootstrapVisible", false}};
    } else {
      ++dom_observations;
      value = normal_top();
    }
    return Json{{"result", Json{{"value", value}}}};
  }
  if (method == "Fetch.failRequest") {
    const auto& held = fetch_actions.at(text_member(params, "requestId"));
    smoke_check(text_member(params, "errorReason") == "Aborted");
    // The failure is reported under the original network request id, not the interception id.
    event("Network.loadingFailed", Json{{"requestId", held.first},
                                        {"type", "Document"},
                                        {"errorText", "net::ERR_ABORTED"},
                                        {"canceled", true}});
    return Json::object();
  }
  if (method == "Fetch.continueRequest") {
    const auto& held = fetch_actions.at(text_member(params, "requestId"));
    // Actions are compared case-folded, so the held action FT_bet counts as a bet submit through
    // "ft_bet".
    const std::string action = qiv::text::casefold(held.second);
    if (action == "login") ++w.login_submit_count;
    if (action == "ft_bet") ++w.bet_submit_count;
    return Json::object();
  }
  if (method == "Target.closeTarget") {
    smoke_check(params == Json{{"targetId", target_id}});
    // close_not_found removes the target at once and answers with an error member alongside an
    // empty result.
    if (w.options.close_not_found) {
      w.targets.erase(target_id);
      w.destroy_at.erase(target_id);
      reply["error"] = Json{{"message", "No target with given id found"}};
      return Json::object();
    }
    if (w.options.close_never) return Json{{"success", false}};
    // An accepted close schedules removal at now + close_delay; the target stays listed until a
    // getTargets call at or after that time.
    w.destroy_at[target_id] = w.clock.now + w.options.close_delay;
    return Json{{"success", true}};
  }
  if (method == "Target.getTargets") {
    w.expire_targets();
    Json infos = Json::array();
    for (const auto& [id, info] : w.targets.items()) infos.push_back(info);
    return Json{{"targetInfos", infos}};
  }
  // Unknown methods get an empty result, not an error.
  return Json::object();
}

void RawProbeWorld::Socket::send(const std::string& text) {
  const std::optional<Json> parsed = qiv::json::parse_bounded(text);
  // Text that is malformed or not an object fails the check before the command is recorded.
  smoke_check(parsed && parsed->is_object());
  const Json& command = *parsed;
  const std::string method = text_member(command, "method");
  const Json params = params_of(command);
  world.commands.push_back(command);
  // Echoes the command id, or null when it has none, and adds sessionId only when the command
  // carried one.
  Json reply = Json{{"id", command.value("id", Json())}};
  const std::string command_session = text_member(command, "sessionId");
  if (!command_session.empty()) reply["sessionId"] = command_session;
  Json result = handle(method, params, reply);
  reply["result"] = std::move(result);
  messages.push_back(std::move(reply));
}

std::string RawProbeWorld::Socket::recv() {
  if (messages.empty()) {
    // Advancing the virtual clock before throwing lets a caller polling an empty queue still reach
    // its deadlines.
    world.clock.sleep(0.05);
    throw qiv::platform::WebSocketTimeout("simulated receive timed out");
  }
  Json message = std::move(messages.front());
  messages.pop_front();
  return qiv::json::dump(message, -1);
}

}  // namespace qiv_pc_mobile_runner
