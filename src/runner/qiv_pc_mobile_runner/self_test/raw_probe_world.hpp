#pragma once
// A simulated dedicated Chrome for the hidden landing check: its protocol description,
// its browser-level DevTools endpoint (target creation, flat sessions, closing, the
// target list), the documents and events a navigation produces, the request
// interception and the probe page's evidence. Everything runs at once on a ProbeClock;
// a receive from an empty queue costs 0.05 virtual seconds and times out.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/websocket.hpp"
#include "qiv_pc_mobile_runner/self_test/virtual_clock.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

using qiv::Json;

// One state of the simulated probe page. `ready` absent reads as "complete".
struct ProbeObservation {
  std::string loader;
  std::string url;
  std::optional<std::string> ready;
};

struct RawProbeWorldOptions {
  bool supported = true;          // the protocol offers "hidden" for Target.createTarget
  double close_delay = 0.0;       // seconds from an accepted close to the target leaving the list
  bool close_not_found = false;   // the close answers "not found" and the target is gone at once
  bool close_never = false;       // the close answers success false; the target stays
  std::string scenario = "old_abort";
  std::vector<ProbeObservation> observations;  // empty: one of LOADER_NEW at QIV_URL
};

// The write the blocking cases hold carries this marker in its body; it must never
// reach the probe's output or its detail.
const std::string& probe_canary();

class RawProbeWorld {
 public:
  class Socket;

  explicit RawProbeWorld(ProbeClock& clock, RawProbeWorldOptions options = {});

  // {"domains": [{"domain": "Target", "commands": [{"name": "createTarget", "parameters": P}]}]}
  Json protocol() const;
  // A new socket of this world, kept in `sockets`; the returned connection drives it.
  std::unique_ptr<qiv::platform::WebSocket> connect();
  // Removes every target whose destruction time has come.
  void expire_targets();

  // Targets other than "MAIN_SMOKE".
  int target_leaks() const;
  // dom_observations summed over the sockets.
  long long dom_observations() const;
  bool all_sockets_closed() const;

  ProbeClock& clock;
  const RawProbeWorldOptions options;
  Json targets = Json::object();
  std::map<std::string, double> destroy_at;
  std::vector<Json> commands;
  std::vector<std::string> created;
  std::vector<std::shared_ptr<Socket>> sockets;
  long long login_submit_count = 0;
  long long bet_submit_count = 0;
  long long funding_calls = 0;
};

// One connection to the browser-level endpoint; the verification runs its flat session
// on it too.
class RawProbeWorld::Socket {
 public:
  struct DocumentOptions {
    std::string failed;
    std::string frame_id = "MAIN_FRAME";
    std::optional<std::string> url;  // none: QIV_URL
    std::string blocked_action;
  };

  explicit Socket(RawProbeWorld& world) : world(world) {}

  // One command; its events, then its reply, are queued at once. A parameter check
  // that fails throws SmokeCheckFailed; an interception id never held, std::out_of_range.
  void send(const std::string& text);
  // The oldest queued message as JSON text; on an empty queue the clock advances 0.05 s
  // and qiv::platform::WebSocketTimeout is thrown.
  std::string recv();
  void close() { closed = true; }
  void event(const std::string& method, Json params);
  void document(const std::string& request_id, const std::string& loader_id, const DocumentOptions& options);
  const ProbeObservation& snapshot() const;
  Json normal_top() const;

  RawProbeWorld& world;
  std::deque<Json> messages;
  bool closed = false;
  std::string target_id;
  std::string session_id;
  bool navigated = false;
  std::set<std::string> emitted_loaders;
  std::size_t observation = 0;
  long long tree_reads = 0;
  long long dom_observations = 0;
  std::map<std::string, std::pair<std::string, std::string>> fetch_actions;  // interception id -> (request, action)

 private:
  Json frame_tree(const std::string& loader, const std::string& url) const;
  Json read_frame_tree_after_navigation();
  Json handle(const std::string& method, const Json& params, Json& reply);
};

}  // namespace qiv_pc_mobile_runner
