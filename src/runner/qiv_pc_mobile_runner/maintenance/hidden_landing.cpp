/*
 * Checks whether the site still shows maintenance by loading it in a separate hidden, background
 * browser tab instead of the bound page. _pc_verify_maintenance_bootstrap_landing checks the
 * dedicated browser against the bound context's pid and opens its own browser socket. It then
 * creates an about:blank tab and attaches to it, turns off the cache and service workers, pauses
 * every request for interception, applies mobile emulation and navigates to the site. It samples
 * the frame tree and page evidence in rounds until two stable matching rounds classify the landing
 * or the fetch deadline passes. On every way out it logs the document outcome, closes the
 * temporary tab and proves it gone, closes the browser socket and prints the cleanup line,
 * recording stages and error types in the tracker's maintenance_probe_detail. A process-wide flag
 * remembers a create whose tab could not be found, so the next probe first sweeps leftover blank
 * tabs.
 */
#include "qiv_pc_mobile_runner/maintenance/hidden_landing.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>

#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "qiv_pc_mobile_runner/browser_target_commands.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/maintenance/landing_flags.js.hpp"
#include "qiv_pc_mobile_runner/maintenance/probe_socket.hpp"
#include "qiv_pc_mobile_runner/maintenance/probe_target.hpp"
#include "qiv_pc_mobile_runner/maintenance/record_fields.hpp"
#include "qiv_pc_mobile_runner/maintenance/site_probe.hpp"
#include "qiv_pc_mobile_runner/maintenance/site_response.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/page_connection.hpp"
#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "util/json_bounded.hpp"
#include "util/json_value.hpp"

namespace qiv_pc_mobile_runner {
namespace {

namespace ci = qiv_pc_chrome_identity;
using qiv::json::member;
using qiv_single_bet_test_v1_5::cdp_call;
using namespace probe_record;

// Set when a create got no reply and no late reply named its tab. It is cleared only when a later
// probe's sweep proves every leftover blank tab gone.
std::atomic<bool>& unconfirmed_probe_target() {
  static std::atomic<bool> flag{false};
  return flag;
}

// Overwrites any earlier stage and type, so the last recorded error is the one reported.
void record_error(Json& detail, const char* stage, const std::string& type) {
  detail["error_stage"] = stage;
  detail["error_type"] = type;
}

// The browser connection as the create command goes through it: remembers the id of
// the last command sent, so a late reply to it can be told apart.
class CommandIdRecorder final : public qiv::platform::WebSocket {
 public:
  explicit CommandIdRecorder(qiv::platform::WebSocket& inner) : inner_(inner) {}
  // Parses each outgoing command only to note its integer id. Text that is not an object with an
  // integer id is still forwarded unchanged and leaves last_id as it was.
  void send_text(const std::string& text) override {
    const Json command = qiv::json::parse_bounded(text, qiv::json::kNoNestingLimit).value_or(Json());
    if (command.is_object() && member(command, "id").is_number_integer()) last_id = command["id"].get<long long>();
    inner_.send_text(text);
  }
  std::string receive_text() override { return inner_.receive_text(); }
  void set_receive_timeout(double seconds) override { inner_.set_receive_timeout(seconds); }
  double receive_timeout() const override { return inner_.receive_timeout(); }
  // Does nothing: the wrapper lives only for the create call, and the inner browser socket stays
  // open for the rest of the probe.
  void close() override {}
  bool is_open() const override { return inner_.is_open(); }
  // Read after a create time-out, to know which id a late reply would carry.
  std::optional<long long> last_id;

 private:
  qiv::platform::WebSocket& inner_;
};

// The late reply to an unanswered create: the target id it names, read from the
// browser connection until `deadline` (monotonic seconds); empty when none came.
std::string late_created_target(qiv::platform::WebSocket& browser, long long create_id, double deadline,
                                _PCMaintenanceProbeSocket* probe) {
  // A single receive time-out is not a failure, and reading goes on until the overall deadline.
  // Any other receive error gives up with an empty id.
  while (monotonic_seconds() < deadline) {
    std::string raw;
    try {
      raw = browser.receive_text();
    } catch (const qiv::platform::WebSocketTimeout&) {
      continue;
    } catch (const std::exception&) {
      return {};
    }
    const Json message = qiv::json::parse_bounded(raw, qiv::json::kNoNestingLimit).value_or(Json());
    if (!message.is_object()) continue;
    // Matches by command id, not by method. For example, the reply
    // {"id":42,"result":{"targetId":"T"}} to a create sent as id 42 gives "T". Other messages
    // still go to the probe so that its cleanup tracking sees them.
    if (member(message, "id") == create_id) return text(map_of(message, "result"), "targetId");
    if (probe) probe->observe_cleanup_message(message);
  }
  return {};
}

// Page targets at "about:blank" other than the bound one: what an unanswered create may
// have left behind. Each is closed and proven gone; true when the list could be read
// and every one is gone.
bool close_left_over_probe_tabs(qiv::platform::WebSocket& browser, const std::string& bound_id) {
  try {
    qiv_single_bet_test_v1_5::PendingEventQueue queue;
    // Uses a fresh queue and a 1 s call. Any failure, including a reply without a targetInfos
    // array, gives false, so the caller keeps the flag set.
    const Json reply = cdp_call(browser, "Target.getTargets", Json::object(), &queue, 1.0);
    const Json& infos = member(reply, "targetInfos");
    if (!infos.is_array()) return false;
    bool all_gone = true;
    for (const Json& info : infos) {
      const std::string id = text(info, "targetId");
      // Never touches the bound page, whether named by the context or by the current binding, and
      // skips entries without an id.
      if (id.empty() || id == bound_id || id == bound_target_id()) continue;
      if (text(info, "type") != "page" || text(info, "url") != "about:blank") continue;
      Json scratch = Json::object();
      // Cleanup is called before the &&, so it runs for every candidate even after one has failed,
      // and a single failure makes the result false.
      all_gone = _pc_cleanup_maintenance_probe(browser, id, scratch, nullptr) && all_gone;
    }
    return all_gone;
  } catch (const std::exception&) {
    return false;
  }
}

// State carried from one sampling round of the landing loop to the next.
struct LandingRound {
  Json key;         // stability key, null for none
  // Consecutive consistent rounds with the same key. At least 2 are needed before a class is
  // accepted.
  int streak = 0;
  std::string latest_class = PROBE_UNKNOWN;
  Json last_snapshot;  // the latest round-end frame snapshot
};

}  // namespace

// The embedded landing-flags script, copied into a static string once, on first use.
const std::string& _pc_landing_flags_script() {
  static const std::string script(qiv::embedded::landing_flags_js);
  return script;
}

// Caches the answer in the tracker, so the protocol description is fetched once per tracker.
// Support is true only when Target.createTarget lists a parameter named hidden; any missing array
// leaves it false.
bool _pc_hidden_maintenance_probe_supported(PCLoginPageTracker& tracker) {
  if (tracker.maintenance_hidden_probe_supported) return *tracker.maintenance_hidden_probe_supported;
  const Json description = ci::fetch_cdp_json("/json/protocol");
  bool supported = false;
  const Json& domains = member(description, "domains");
  if (domains.is_array()) {
    for (const Json& domain : domains) {
      if (text(domain, "domain") != "Target") continue;
      const Json& commands = member(domain, "commands");
      if (!commands.is_array()) continue;
      for (const Json& command : commands) {
        if (text(command, "name") != "createTarget") continue;
        const Json& parameters = member(command, "parameters");
        if (!parameters.is_array()) continue;
        for (const Json& parameter : parameters)
          if (text(parameter, "name") == "hidden") supported = true;
      }
    }
  }
  tracker.maintenance_hidden_probe_supported = supported;
  return supported;
}

bool _pc_unconfirmed_probe_target_pending() { return unconfirmed_probe_target().load(); }
void _reset_unconfirmed_probe_target() { unconfirmed_probe_target() = false; }

// The bound socket and its queue are unused. All probe traffic goes over the probe's own browser
// socket.
std::string _pc_verify_maintenance_bootstrap_landing(qiv::platform::WebSocket&,
                                                     qiv_single_bet_test_v1_5::PendingEventQueue*,
                                                     PCLoginPageTracker& tracker, const Json& before_context) {
  // Sets the counters and status first, so an exit before any create reports zeros and
  // NOT_CREATED.
  if (!tracker.maintenance_probe_detail.is_object()) tracker.maintenance_probe_detail = Json::object();
  Json& detail = tracker.maintenance_probe_detail;
  detail["temp_target_created"] = 0;
  detail["temp_target_closed"] = 0;
  detail["temp_target_remaining"] = 0;
  detail["cleanup_status"] = "NOT_CREATED";
  const std::string bound_id = text(before_context, "target_id");

  std::string result = PROBE_UNKNOWN;
  std::unique_ptr<qiv::platform::WebSocket> browser;
  qiv_single_bet_test_v1_5::PendingEventQueue browser_pending;
  std::unique_ptr<_PCMaintenanceProbeSocket> probe;
  qiv_single_bet_test_v1_5::PendingEventQueue probe_pending;
  std::string target_id;
  std::optional<long long> unanswered_create;
  const Json* terminal = nullptr;  // into probe->documents; valid until the cleanup reads again
  // Holds an exception to rethrow after cleanup. Target-health, browser-identity and non-std
  // errors wait here instead of escaping before the temporary tab is closed.
  std::exception_ptr passing;

  try {
    // Without hidden-target support no tab is made. The result falls back to the entry_class
    // already in the detail, or else to PROBE_BOOTSTRAP.
    if (!_pc_hidden_maintenance_probe_supported(tracker)) {
      record_error(detail, "bootstrap_capability", "HIDDEN_TARGET_UNSUPPORTED");
      const std::string entry = text(detail, "entry_class");
      result = entry.empty() ? PROBE_BOOTSTRAP : entry;
    } else {
      // The browser must carry the dedicated marker and a window, and its pid must equal the bound
      // context's pid. A mismatch is thrown as a browser identity change and passes out after
      // cleanup.
      const Json identity = ci::validate_dedicated_browser({.require_marker = true, .require_window = true});
      const Json& pid = member(identity, "pid");
      const long long browser_pid = pid.is_number() ? pid.get<long long>() : 0;
      if (browser_pid != number(before_context, "pid")) throw ci::ChromeIdentityError("Probe browser identity changed");
      const std::string browser_url = _browser_websocket_url(identity);
      browser = browser_socket_connect_slot().get()(browser_url, PC_PROBE_BROWSER_SOCKET_TIMEOUT_SECONDS,
                                                    PC_PROBE_BROWSER_SOCKET_TIMEOUT_SECONDS);
      // A tab left unconfirmed by an earlier probe is swept first. The flag clears only when the
      // sweep proves every leftover gone.
      if (unconfirmed_probe_target() && close_left_over_probe_tabs(*browser, bound_id))
        unconfirmed_probe_target() = false;

      // Set to UNKNOWN until the create answers, so a failure in between reports the created and
      // remaining counts as unknown rather than zero.
      detail["temp_target_created"] = "UNKNOWN";
      detail["temp_target_remaining"] = "UNKNOWN";
      Json created;
      {
        // The recorder wraps the socket only for this call, so the create's command id is known if
        // the call times out.
        CommandIdRecorder recorder(*browser);
        try {
          created = cdp_call(recorder, "Target.createTarget",
                             Json{{"url", "about:blank"}, {"hidden", true}, {"background", true}}, &browser_pending,
                             PC_TARGET_CREATE_TIMEOUT_SECONDS);
        } catch (const qiv_single_bet_test_v1_5::CdpTimeout&) {
          // Keeps the id that a late reply would answer. The rethrow reaches the generic handler
          // below as a network error.
          unanswered_create = recorder.last_id;
          throw;
        }
      }
      const std::string created_id = text(created, "targetId");
      // An empty id, or one naming the bound page, is rejected before target_id is set, so cleanup
      // can never close the bound page as the probe tab.
      if (created_id.empty() || created_id == bound_id) throw std::runtime_error("InvalidOwnedTarget");
      target_id = created_id;
      // From here the tab is owned: cleanup closes it by target_id on every way out.
      detail["temp_target_created"] = 1;
      detail["temp_target_remaining"] = 1;

      // flatten carries the tab's commands over this same browser socket under a session id, which
      // _PCMaintenanceProbeSocket wraps.
      const Json attached = cdp_call(*browser, "Target.attachToTarget", Json{{"targetId", target_id}, {"flatten", true}},
                                     &browser_pending, PC_PROBE_SESSION_COMMAND_SECONDS);
      const std::string session_id = text(attached, "sessionId");
      // target_id is already set, so the tab is still closed even when no session came back.
      if (session_id.empty()) throw std::runtime_error("MissingProbeSession");
      probe = std::make_unique<_PCMaintenanceProbeSocket>(*browser, session_id);
      _PCMaintenanceProbeSocket& tab = *probe;

      // All of this happens before navigation, so the landing is fetched without the cache or a
      // service worker and every request is paused at the Request stage for the probe socket.
      for (const auto& [method, params] : std::vector<std::pair<const char*, Json>>{
               {"Network.enable", Json::object()},
               {"Network.setCacheDisabled", Json{{"cacheDisabled", true}}},
               {"Network.setBypassServiceWorker", Json{{"bypass", true}}},
               {"Page.enable", Json::object()},
               {"Fetch.enable",
                Json{{"patterns", Json::array({Json{{"urlPattern", "*"}, {"requestStage", "Request"}}})}}}})
        cdp_call(tab, method, params, &probe_pending, PC_PROBE_SESSION_COMMAND_SECONDS);
      apply_mobile_emulation(tab, &probe_pending);
      tab.observe_frame_tree(cdp_call(tab, "Page.getFrameTree", Json::object(), &probe_pending, PC_PROBE_FRAME_TREE_SECONDS));
      const Json navigation =
          cdp_call(tab, "Page.navigate", Json{{"url", QIV_URL()}}, &probe_pending, PC_PROBE_NAVIGATE_SECONDS);
      tab.record_navigation(navigation);
      const std::string error_text = text(navigation, "errorText");
      // Only a non-empty errorText becomes an error type. An empty one stays empty, meaning the
      // navigate call reported no error.
      const std::string navigation_error = error_text.empty() ? "" : _pc_maintenance_error_type(error_text);
      detail["navigation_error"] = navigation_error;

      // One deadline covers the whole sampling phase, and each round ends with a pause.
      const double deadline = monotonic_seconds() + PC_MAINTENANCE_FETCH_TIMEOUT_SECONDS;
      LandingRound rounds;
      while (monotonic_seconds() < deadline) {
        try {
          // The frame tree is read both before and after the evidence. If the main frame or its
          // URL identity changed in between, the evidence may mix two documents and the round is
          // discarded.
          const Json before =
              tab.observe_frame_tree(cdp_call(tab, "Page.getFrameTree", Json::object(), &probe_pending, PC_PROBE_FRAME_TREE_SECONDS));
          const std::string identity_before = tab.main_url_identity;
          Json evidence = _pc_top_page_evidence(tab, &probe_pending);
          // The flags add challenge and bootstrap visibility to the evidence. A result that is not
          // an object leaves both keys unset.
          const Json flags = _pc_eval(tab, &probe_pending, _pc_landing_flags_script(), PC_PROBE_FLAGS_SECONDS);
          if (flags.is_object()) {
            evidence["challengeVisible"] = flag(flags, "challengeVisible");
            evidence["bootstrapVisible"] = flag(flags, "bootstrapVisible");
          }
          const Json snapshot =
              tab.observe_frame_tree(cdp_call(tab, "Page.getFrameTree", Json::object(), &probe_pending, PC_PROBE_FRAME_TREE_SECONDS));
          rounds.last_snapshot = snapshot;
          // Consistent means an array snapshot equal to the one taken before, a non-empty loader
          // id at index 1, and an unchanged main URL identity.
          const bool consistent = snapshot.is_array() && snapshot == before &&
                                  !qiv::json::text_of(snapshot[1]).empty() && tab.main_url_identity == identity_before;
          if (!consistent) {
            rounds.key = nullptr;
            rounds.streak = 0;
            // Pauses here because continue skips the pause at the end of the loop, so each round
            // still pauses once.
            runner_sleep(PC_PROBE_ROUND_PAUSE_SECONDS);
            continue;
          }
          const std::string frame_id = qiv::json::text_of(snapshot[0]);
          const std::string loader_id = qiv::json::text_of(snapshot[1]);
          const Json* current = tab.current_document(frame_id, loader_id);
          const bool pending_document = _pc_maintenance_probe_pending_document(tab, snapshot) != nullptr;
          // A round with no recorded current document writes a null status.
          detail["http_status"] = current ? member(*current, "status") : Json(nullptr);
          detail["final_url"] = snapshot[2];
          detail["main_frame_id"] = frame_id;
          detail["main_loader_id"] = loader_id;
          const std::string cls = _pc_maintenance_probe_dom_class(evidence, current, pending_document);
          rounds.latest_class = cls;
          // The evidence must come from the document the frame tree names. Otherwise the streak
          // drops to 0 and no key is kept.
          const bool same_document = text(evidence, "documentUrl") == tab.main_url_identity;
          const Json key = Json::array({snapshot[0], snapshot[1], snapshot[2], tab.main_url_identity, cls});
          // Example: keys K, K, K give streaks 1, 2, 3. K then K' gives 1, 1. A round from another
          // document resets the streak to 0.
          if (same_document && key == rounds.key)
            ++rounds.streak;
          else
            rounds.streak = same_document ? 1 : 0;
          rounds.key = same_document ? key : Json(nullptr);
          // Accepted only after two matching rounds with no pending document and no interception
          // error, and only for maintenance, confirmed recovery or challenge. Any other class
          // keeps sampling until the deadline.
          if (rounds.streak >= 2 && !pending_document && tab.interception_error.empty() &&
              (cls == PROBE_MAINTENANCE || cls == PROBE_RECOVERY_CONFIRMED || cls == PROBE_CHALLENGE)) {
            result = cls;
            break;
          }
        } catch (const PCPageTargetHealthError&) {
          // Target-health and browser-identity errors leave the loop at once for the outer
          // handlers. Any other error only resets the streak, and the next round tries again.
          throw;
        } catch (const ci::ChromeIdentityError&) {
          throw;
        } catch (const std::exception& error) {
          rounds.key = nullptr;
          rounds.streak = 0;
          detail["dom_error_type"] = _pc_maintenance_error_type(error);
        }
        runner_sleep(PC_PROBE_ROUND_PAUSE_SECONDS);
      }

      // After the loop, the last snapshot picks the terminal document, and a pending navigation's
      // document is preferred over the current one.
      if (rounds.last_snapshot.is_array()) {
        const std::string frame_id = qiv::json::text_of(rounds.last_snapshot[0]);
        const std::string loader_id = qiv::json::text_of(rounds.last_snapshot[1]);
        const Json* current = tab.current_document(frame_id, loader_id);
        const Json* pending_document = _pc_maintenance_probe_pending_document(tab, rounds.last_snapshot);
        terminal = pending_document ? pending_document : current;
        // With no accepted class, the first of these is recorded: an interception error, a landing
        // write blocked by the probe, a failed document (network error), a navigation error unless
        // the current document answered 200 with nothing pending, or else the latest class when
        // the last streak reached 2.
        if (result == PROBE_UNKNOWN) {
          if (!tab.interception_error.empty()) {
            record_error(detail, "bootstrap_interception", tab.interception_error);
          } else if (terminal && flag(*terminal, "blocked_by_probe")) {
            record_error(detail, "bootstrap_landing", "LANDING_WRITE_BLOCKED");
          } else if (terminal && flag(*terminal, "failed")) {
            record_error(detail, "bootstrap_network", text(*terminal, "error_text"));
            result = PROBE_NETWORK_ERROR;
          } else if (!navigation_error.empty() &&
                     !(current && member(*current, "status") == 200 && !pending_document)) {
            record_error(detail, "bootstrap_navigation", navigation_error);
            result = PROBE_NETWORK_ERROR;
          } else if (rounds.streak >= 2) {
            result = rounds.latest_class;
          }
        }
      }
      // A result still unknown with no error recorded is marked LANDING_UNCONFIRMED, so the detail
      // always carries a reason.
      if (result == PROBE_UNKNOWN && text(detail, "error_type").empty())
        record_error(detail, "bootstrap_landing", "LANDING_UNCONFIRMED");
    }
  } catch (const PCPageTargetHealthError&) {
    // Held, to be rethrown only after the tab and socket cleanup below.
    passing = std::current_exception();
  } catch (const ci::ChromeIdentityError&) {
    passing = std::current_exception();
  } catch (const std::exception& error) {
    // Any other std failure, such as a create time-out, a rejected id or a missing session, counts
    // as a network error. terminal is cleared so that the log looks up the current document
    // itself.
    record_error(detail, "bootstrap_landing", _pc_maintenance_error_type(error));
    result = PROBE_NETWORK_ERROR;
    terminal = nullptr;
  } catch (...) {
    // Non-std exceptions are held as well, so cleanup still runs.
    passing = std::current_exception();
  }

  // Final step: the document log, the cleanup and the two lines, on every way out.
  Json document_log;
  // Only when a probe session was attached. Frame and loader ids come from the last sampled round,
  // or else from the probe socket's own main frame.
  if (probe) {
    std::string frame_id = text(detail, "main_frame_id");
    if (frame_id.empty()) frame_id = probe->main_frame_id;
    std::string loader_id = text(detail, "main_loader_id");
    if (loader_id.empty()) loader_id = probe->main_loader_id;
    // Outcomes of the document history first, then of the current records. The counts below tally
    // aborted old navigations and failed child frames among them.
    Json classification = Json::array();
    for (const Json& item : probe->document_history)
      classification.push_back(probe->document_outcome(item, frame_id, loader_id));
    for (const auto& [key, record] : probe->documents.items())
      classification.push_back(probe->document_outcome(record, frame_id, loader_id));
    detail["document_classification"] = classification;
    const Json* selected = terminal ? terminal : probe->current_document(frame_id, loader_id);
    const long long old_aborts = std::count(classification.begin(), classification.end(), Json("OLD_NAVIGATION_ABORTED"));
    const long long child_failures = std::count(classification.begin(), classification.end(), Json("CHILD_FRAME_FAILED"));
    document_log = Json::object();
    // Ids pass through _pc_probe_log_token before logging. With no selected document, the log has
    // an empty request id, sequence 0 and outcome UNCONFIRMED.
    document_log["requestId"] = _pc_probe_log_token(selected ? member(*selected, "request_id") : Json(""));
    document_log["frameId"] = _pc_probe_log_token(Json(frame_id));
    const std::string selected_loader = selected ? text(*selected, "loader_id") : "";
    document_log["loaderId"] = _pc_probe_log_token(Json(selected_loader.empty() ? loader_id : selected_loader));
    document_log["sequence"] = selected ? number(*selected, "sequence") : 0;
    document_log["outcome"] = selected ? probe->document_outcome(*selected, frame_id, loader_id) : "UNCONFIRMED";
    document_log["old_abort_count"] = old_aborts;
    document_log["child_failure_count"] = child_failures;
  }
  // Not dereferenced after this point, because the cleanup below reads messages that may change
  // probe->documents.
  terminal = nullptr;

  // Runs on every path that opened the browser socket, including those with a held exception.
  if (browser) {
    try {
      if (!target_id.empty()) {
        // An owned tab that could not be closed and proven gone makes the result PROBE_UNKNOWN,
        // whatever the landing said.
        if (!_pc_cleanup_maintenance_probe(*browser, target_id, detail, probe.get())) {
          result = PROBE_UNKNOWN;
          record_error(detail, "bootstrap_cleanup", text(detail, "cleanup_status"));
        }
      } else if (detail["temp_target_created"] == "UNKNOWN") {
        result = PROBE_UNKNOWN;
        record_error(detail, "bootstrap_cleanup", "UNCONFIRMED_CREATED_TARGET");
        if (unanswered_create) {
          // The browser may still open the tab it was asked for: its late reply names it,
          // and that tab is closed and proven gone like an owned one.
          const std::string late =
              late_created_target(*browser, *unanswered_create, monotonic_seconds() + PC_PROBE_CLEANUP_SECONDS,
                                  probe.get());
          // A late tab that is not the bound page counts as created and is cleaned up like an
          // owned one. With no late reply at all, the flag makes the next probe sweep blank tabs.
          if (!late.empty() && late != bound_id && late != bound_target_id()) {
            detail["temp_target_created"] = 1;
            _pc_cleanup_maintenance_probe(*browser, late, detail, probe.get());
          } else if (late.empty()) {
            unconfirmed_probe_target() = true;
          }
        }
      }
    } catch (const std::exception&) {
      // A std failure during cleanup leaves the tab's fate unproven, so the result and the closed
      // and remaining counts become unknown.
      result = PROBE_UNKNOWN;
      detail["temp_target_closed"] = "UNKNOWN";
      detail["temp_target_remaining"] = "UNKNOWN";
      detail["cleanup_status"] = "CLOSE_UNCONFIRMED";
      record_error(detail, "bootstrap_cleanup", "CLOSE_UNCONFIRMED");
    } catch (...) {
      // A non-std cleanup failure is held only when nothing is held yet, so the first error is the
      // one that passes out.
      if (!passing) passing = std::current_exception();
    }
    try {
      // The browser socket is closed after the tab cleanup. A close that throws also makes the
      // result PROBE_UNKNOWN.
      browser->close();
    } catch (const std::exception&) {
      result = PROBE_UNKNOWN;
      record_error(detail, "bootstrap_cleanup", "BROWSER_SOCKET_CLOSE_UNCONFIRMED");
    }
  }
  // The counters are copied on every path. An interception error overrides the result to
  // PROBE_UNKNOWN even after a class was accepted.
  if (probe) {
    detail["blocked_writes"] = probe->blocked_writes;
    detail["blocked_requests"] = probe->blocked_requests;
    if (!probe->interception_error.empty()) {
      result = PROBE_UNKNOWN;
      record_error(detail, "bootstrap_interception", probe->interception_error);
    }
  }
  // One DOCUMENT_RESULT line with each log entry as key=value: strings unquoted, other values as
  // compact JSON.
  if (document_log.is_object()) {
    std::string line = "[PC维护探测] action=DOCUMENT_RESULT";
    for (const auto& [key, value] : document_log.items())
      line += " " + key + "=" + (value.is_string() ? value.get<std::string>() : qiv::json::dump(value, -1));
    print_line(line);
  }
  // Formats the cleanup line the same way, so 1 and UNKNOWN print without quotes.
  auto value_of = [&](const char* key) {
    const Json& v = member(detail, key);
    return v.is_string() ? v.get<std::string>() : qiv::json::dump(v, -1);
  };
  print_line("[PC维护探测] action=TEMP_TARGET_CLEANUP temp_target_created=" + value_of("temp_target_created") +
             " temp_target_closed=" + value_of("temp_target_closed") +
             " temp_target_remaining=" + value_of("temp_target_remaining") + " status=" + value_of("cleanup_status"));
  // A held exception passes out only after both lines are printed. Otherwise the result is
  // returned, and it is PROBE_UNKNOWN whenever any cleanup step was unconfirmed.
  if (passing) std::rethrow_exception(passing);
  return result;
}

}  // namespace qiv_pc_mobile_runner
