/*
 * Turns the probe tab's page evidence into one outcome word, finds the main-frame document that is
 * still arriving, and closes the hidden probe target. The classifier checks in a fixed order, so
 * an earlier verdict hides every later one. The pending-document search reads only the probe
 * socket's records and never changes them. Cleanup sends one close command, then polls the
 * browser's target list against a single 4 s deadline, passing every message read meanwhile to the
 * probe socket so its records stay current.
 */
#include "qiv_pc_mobile_runner/maintenance/probe_target.hpp"

#include "qiv_pc_mobile_runner/maintenance/record_fields.hpp"

#include <algorithm>
#include <chrono>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/maintenance/site_response.hpp"
#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/clock.hpp"
#include "util/json_value.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {
namespace {

using qiv::json::member;

using namespace probe_record;

// True only for an object with at least one member exactly equal to true; arrays, nulls and truthy
// non-bool values give false.
bool any_true(const Json& map) {
  if (!map.is_object()) return false;
  return std::any_of(map.begin(), map.end(), [](const Json& v) { return v == true; });
}

// A pending navigation or a missing record always refuses. Otherwise the page must be interactive
// or complete and unobstructed, and must show either a full login form that passes hit testing and
// is enabled, or one of the two authenticated groups in the login summary.
bool usable_document(const Json& top, const Json* document, bool navigation_pending) {
  if (navigation_pending || !document) return false;
  const Json& status = member(*document, "status");
  // The status must be numeric and exactly 200; a missing or string status refuses.
  if (!status.is_number() || status.get<double>() != 200) return false;
  if (flag(*document, "failed") || flag(*document, "blocked_by_probe")) return false;
  const std::string ready = text(top, "readyState");
  if (ready != "interactive" && ready != "complete") return false;
  if (flag(top, "loadingOverlayVisible") || flag(member(top, "kick"), "blockingVisible")) return false;
  const Json& login = member(top, "login");
  const bool form_ready = flag(login, "user") && flag(login, "password") && flag(login, "submit") &&
                          flag(top, "loginButtonHitTest") && flag(top, "loginButtonEnabled");
  const Json summary = _pc_login_evidence_summary(top);
  return form_ready || flag(summary, "authenticated_group_A") || flag(summary, "authenticated_group_B");
}

}  // namespace

// Example of the order: a page titled "Just a moment" that also shows maintenance signals answers
// PROBE_MAINTENANCE, and the same title alone answers PROBE_CHALLENGE even with login fields
// present.
std::string _pc_maintenance_probe_dom_class(const Json& top_value, const Json* document, bool navigation_pending) {
  const Json top = top_value.is_object() ? top_value : Json::object();
  if (pc_maintenance_detected(member(top, "maintenanceSignals"))) return PROBE_MAINTENANCE;
  static const qiv::Regex challenge("CAPTCHA|JUST A MOMENT|ACCESS DENIED|BAD GATEWAY|SERVICE UNAVAILABLE",
                                    qiv::Regex::kIgnoreCase);
  const std::string title = text(top, "title");
  if (flag(top, "challengeVisible") || challenge.contains_match(title)) return PROBE_CHALLENGE;
  // The URL check comes before recovery, so a usable document off the site root still answers
  // PROBE_UNKNOWN.
  if (!_pc_safe_page_url(text(top, "documentUrl")).starts_with(QIV_URL())) return PROBE_UNKNOWN;
  if (usable_document(top, document, navigation_pending)) return PROBE_RECOVERY_CONFIRMED;
  // The title is stripped and lowercased first, so " Welcome " counts as a bootstrap page.
  if (flag(top, "bootstrapVisible") || qiv::text::lower(qiv::text::strip(title)) == "welcome") return PROBE_BOOTSTRAP;
  if (any_true(member(top, "login")) || any_true(member(top, "authenticated"))) return PROBE_DOCUMENT;
  return PROBE_UNKNOWN;
}

const Json* _pc_maintenance_probe_pending_document(const _PCMaintenanceProbeSocket& probe_ws, const Json& snapshot) {
  // A snapshot that is not an array, or is too short, gives empty ids; only records with no frame
  // id can then match.
  const std::string frame_id = snapshot.is_array() && snapshot.size() > 0 ? qiv::json::text_of(snapshot[0]) : "";
  const std::string loader_id = snapshot.is_array() && snapshot.size() > 1 ? qiv::json::text_of(snapshot[1]) : "";
  const Json* current = probe_ws.current_document(frame_id, loader_id);
  // -1 when there is no current record, so every recorded sequence counts as later.
  const long long current_sequence = current ? number(*current, "sequence") : -1;
  const long long current_events = current ? number(*current, "event_sequence") : -1;

  const Json* latest = nullptr;
  for (const auto& [key, record] : probe_ws.documents.items())
    if (text(record, "frame_id") == frame_id && (!latest || number(record, "sequence") > number(*latest, "sequence")))
      latest = &record;
  // A newer record of the main frame under another loader is a navigation in flight. Example:
  // current record sequence 3 under loader L1 and newest sequence 5 under L2 returns the
  // sequence-5 record.
  if (latest && text(*latest, "loader_id") != loader_id && number(*latest, "sequence") > current_sequence)
    return latest;
  // A refused request counts only when the probe blocked it after the current document's last
  // event.
  auto refused_after_current = [&](const Json& record) {
    return flag(record, "blocked_by_probe") && number(record, "event_sequence") > current_events;
  };
  for (const auto& [key, record] : probe_ws.documents.items())
    if (text(record, "frame_id") == frame_id && text(record, "loader_id").empty() && refused_after_current(record))
      return &record;
  // The last fallback is a refused request that carries no frame id at all.
  for (const auto& [key, record] : probe_ws.documents.items())
    if (text(record, "frame_id").empty() && refused_after_current(record)) return &record;
  return nullptr;
}

bool _pc_cleanup_maintenance_probe(qiv::platform::WebSocket& browser_ws, const std::string& target_id, Json& detail,
                                   _PCMaintenanceProbeSocket* probe_ws) {
  using qiv_single_bet_test_v1_5::cdp_call;
  using qiv_single_bet_test_v1_5::EventObserver;
  using qiv_single_bet_test_v1_5::PendingEventQueue;
  // The deadline is set before the close command, so time spent waiting for the close reply
  // shortens the polling window.
  const double deadline = monotonic_seconds() + 4.0;
  EventObserver observer = nullptr;
  if (probe_ws) observer = [probe_ws](const Json& message) { probe_ws->observe_cleanup_message(message); };

  bool close_ack = false;
  try {
    PendingEventQueue pending;
    // The close command has its own 2 s limit; any failure leaves close_ack false and polling
    // still runs.
    const Json reply = cdp_call(browser_ws, "Target.closeTarget", {{"targetId", target_id}}, &pending, 2.0, observer);
    close_ack = member(reply, "success") == true;
  } catch (const std::exception&) {
  }
  detail["close_ack"] = close_ack;

  // Only the outcome of the last poll decides the final status after the deadline.
  enum class Remaining { kUnknown, kListed };
  Remaining remaining = Remaining::kUnknown;
  while (monotonic_seconds() < deadline) {
    const double left = deadline - monotonic_seconds();
    try {
      PendingEventQueue pending;
      const Json reply =
          cdp_call(browser_ws, "Target.getTargets", Json::object(), &pending, std::min(1.0, std::max(0.05, left)),
                   observer);
      const Json& infos = member(reply, "targetInfos");
      // A reply without a target list counts as a failed poll, so the target's state becomes
      // unknown.
      if (!infos.is_array()) throw std::runtime_error("InvalidTargetInventory");
      const bool listed = std::any_of(infos.begin(), infos.end(),
                                      [&](const Json& info) { return text(info, "targetId") == target_id; });
      if (!listed) {
        detail["temp_target_closed"] = 1;
        detail["temp_target_remaining"] = 0;
        // Gone from the list: PASS when the close was acknowledged, ALREADY_CLOSED when it was
        // not.
        detail["cleanup_status"] = close_ack ? "PASS" : "ALREADY_CLOSED";
        return true;
      }
      remaining = Remaining::kListed;
    } catch (const std::exception&) {
      remaining = Remaining::kUnknown;
    }
    // The pause between polls is at most 0.2 s and never runs past the deadline.
    const double pause = std::max(0.0, std::min(0.2, deadline - monotonic_seconds()));
    runner_sleep(pause);
  }
  if (remaining == Remaining::kListed) {
    detail["temp_target_closed"] = 0;
    detail["temp_target_remaining"] = 1;
    detail["cleanup_status"] = "TARGET_NOT_CLOSED";
  } else {
    detail["temp_target_closed"] = "UNKNOWN";
    detail["temp_target_remaining"] = "UNKNOWN";
    detail["cleanup_status"] = "CLOSE_UNCONFIRMED";
  }
  return false;
}

}  // namespace qiv_pc_mobile_runner
