/*
 * Classifies the bound page's login state from one top-document evidence snapshot and the
 * connection's login-page tracker. Checks run in a fixed order: website maintenance (enter, hold
 * while latched, or exit), the double-login overlay, Chrome error or off-site pages, a ready login
 * form, an authenticated shell, loading or broken with a timeout, and finally a pierced deep probe
 * unless top_only is set. The tracker persists across calls. Its loading_started_at starts the
 * loading clock on the first loading sighting and is cleared only on the ready and logged-in
 * paths. Probes are reached through login_state_slots.
 */
#include "qiv_pc_mobile_runner/login_state/login_state_classifier.hpp"

#include <algorithm>
#include <vector>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/login_state/login_state_slots.hpp"
#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_pc_mobile_runner/page_state/login_state.hpp"
#include "qiv_pc_mobile_runner/page_state/network_diagnostics.hpp"
#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {

namespace {

using qiv::Json;
using qiv::json::is_set;
using qiv::json::member;

// A member read as a list; an empty list when missing, empty or not a list.
Json list_of(const Json& record, std::string_view key) {
  const Json& value = member(record, key);
  return value.is_array() ? value : Json::array();
}

// A member read as a record; an empty record when it is none.
Json record_of(const Json& record, std::string_view key) {
  const Json& value = member(record, key);
  return value.is_object() ? value : Json::object();
}

std::string text_member(const Json& record, std::string_view key) {
  return qiv::json::text_of(member(record, key));
}

// Float values are truncated toward zero, for example 2.9 → 2. Anything that is not a number reads
// as 0.
long long int_member(const Json& record, std::string_view key) {
  const Json& value = member(record, key);
  if (value.is_number_integer() || value.is_number_unsigned()) return value.get<long long>();
  if (value.is_number_float()) return static_cast<long long>(value.get<double>());
  return 0;
}

bool true_member(const Json& record, std::string_view key) { return is_set(member(record, key)); }

// A boolean member, or `fallback` when the key is missing.
bool bool_member_or(const Json& record, std::string_view key, bool fallback) {
  const Json* value = qiv::json::find_member(record, key);
  return value ? is_set(*value) : fallback;
}

// A frame without a "readable" key counts as readable. Only an explicit false marks it unreadable.
bool frame_readable(const Json& frame) { return bool_member_or(frame, "readable", true); }

// The maintenance sources in the safe form that records may carry.
Json safe_sources(const Json& snapshot) {
  Json sources = Json::array();
  for (const Json& source : list_of(snapshot, "maintenanceSources")) {
    if (!source.is_object()) continue;
    Json copy = source;
    // Only the url is rewritten, through the safe-url helpers. All other fields of the source are
    // copied unchanged.
    if (copy.contains("url")) copy["url"] = _pc_safe_page_url(_pc_safe_page_url_value(copy["url"]));
    sources.push_back(std::move(copy));
  }
  return sources;
}

double loading_elapsed(PCLoginPageTracker& tracker) {
  const double now = pc_monotonic_seconds();
  // The first loading sighting starts the clock, and later calls measure from it. Example: started
  // at 100.0 and now 112.5 gives 12.5 s. The clamp keeps the result from going negative.
  if (!tracker.loading_started_at) tracker.loading_started_at = now;
  return std::max(0.0, now - *tracker.loading_started_at);
}

Json row(std::string_view state, const std::string& reason) { return Json{{"state", state}, {"reason", reason}}; }

}  // namespace

Json pc_login_state_details(qiv::platform::WebSocket& ws, PendingEventQueue* pending, bool top_only) {
  // The generation check runs before any probe, and its error passes out to the caller.
  require_current_page_target_generation(&ws);
  auto [key, tracker_ptr] = _pc_login_page_tracker(&ws);
  PCLoginPageTracker& tracker = *tracker_ptr;

  Json snapshot;
  try {
    snapshot = login_state_slots().top_page_evidence.get()(ws, pending);
  } catch (const std::exception& e) {
    // While maintenance is latched, a failed probe still reports maintenance rather than UNKNOWN.
    if (tracker.maintenance_active) return _pc_latched_maintenance_details(tracker);
    return row(LOGIN_UNKNOWN, "top-document probe failed: " + error_kind_name(e));
  }

  // Queued network events are collected into the tracker before the diagnostics are built from it.
  // Without a queue, this step is skipped.
  if (pending) _pc_collect_login_network_diagnostics(*pending, tracker);
  Json diagnostics = _pc_login_page_diagnostics(snapshot, tracker);
  const Json evidence = _pc_login_evidence_summary(snapshot);
  const std::string url = text_member(snapshot, "documentUrl");
  const Json signals = list_of(snapshot, "maintenanceSignals");
  const bool on_site = _is_qiv_url(url);

  // The outcome with its evidence and the diagnostics merged in.
  auto finish = [&](Json result) {
    result["evidence"] = evidence;
    return _pc_with_login_page_diagnostics(result, diagnostics);
  };

  // Maintenance text counts only on the site's address. The merged record is what enters the
  // maintenance latch.
  if (on_site && pc_maintenance_detected(signals)) {
    Json result = row(WEBSITE_MAINTENANCE, "explicit visible QIV maintenance-page text was detected");
    result["maintenance_signals"] = signals;
    result["maintenance_sources"] = safe_sources(snapshot);
    result["inaccessible_frames"] = int_member(snapshot, "inaccessibleFrames");
    Json merged = finish(std::move(result));
    _pc_enter_website_maintenance(&ws, merged);
    return merged;
  }

  // A latch is held while the page is off site, while a remembered maintenance source frame is
  // unreadable, or while a maintenance navigation is still loading. Otherwise the latch is
  // cleared, and the diagnostics are rebuilt because the tracker changed.
  if (tracker.maintenance_active) {
    bool unreadable_source = false;
    for (const Json& frame : list_of(snapshot, "frameDetails")) {
      if (!frame.is_object() || frame_readable(frame)) continue;
      const std::string safe = _pc_safe_page_url(_pc_safe_page_url_value(member(frame, "url")));
      if (std::find(tracker.maintenance_source_urls.begin(), tracker.maintenance_source_urls.end(), safe) !=
          tracker.maintenance_source_urls.end())
        unreadable_source = true;
    }
    const bool navigation_loading =
        tracker.maintenance_navigation_pending && text_member(snapshot, "readyState") == "loading";
    if (!on_site || unreadable_source || navigation_loading)
      return _pc_with_login_page_diagnostics(_pc_latched_maintenance_details(tracker), diagnostics);
    _pc_exit_website_maintenance(tracker);
    diagnostics = _pc_login_page_diagnostics(snapshot, tracker);
  }

  const Json kick = record_of(snapshot, "kick");
  // The overlay checks come before the address checks, so a verified kick overlay wins even when
  // other signals are present.
  if (true_member(kick, "required"))
    return finish(row(KICK_ACK_REQUIRED, "verified #alert_kick double-login overlay requires acknowledgement"));
  if (true_member(kick, "blockingVisible"))
    return finish(row(LOGIN_UNKNOWN, "an unverified visible overlay blocks the login controls"));

  auto with_title = [&](std::string_view state, const std::string& reason) {
    Json result = row(state, reason);
    result["title"] = qiv::text::slice(text_member(snapshot, "title"), 0, 80);
    return finish(std::move(result));
  };
  if (qiv::text::starts_with(url, "chrome-error://"))
    return with_title(LOGIN_PAGE_BROKEN, "Chrome is showing a network error document");
  if (!on_site) return with_title(LOGIN_UNKNOWN, "top document is not the QIV HTTPS page");

  const Json login = record_of(snapshot, "login");
  const bool form_complete = true_member(login, "user") && true_member(login, "password") && true_member(login, "submit");
  const bool controls_visible = true_member(evidence, "login_controls");
  const std::string ready_state = qiv::text::lower(text_member(snapshot, "readyState"));
  const bool stable = ready_state == "interactive" || ready_state == "complete";
  const bool submit = true_member(login, "submit");
  // When the snapshot lacks the hit-test or enabled key, the presence of the submit control stands
  // in for it.
  const bool button_hit = bool_member_or(snapshot, "loginButtonHitTest", submit);
  const bool button_enabled = bool_member_or(snapshot, "loginButtonEnabled", submit);
  const bool layer = true_member(snapshot, "loadingOverlayVisible");
  bool frame_loading = false;
  // Only readable frames are consulted. An unreadable frame never counts as loading here.
  for (const Json& frame : list_of(snapshot, "frameDetails"))
    if (frame.is_object() && frame_readable(frame) && qiv::text::lower(text_member(frame, "readyState")) == "loading")
      frame_loading = true;

  // All six conditions must hold. A ready page also resets the loading clock, so a later loading
  // phase is timed afresh.
  if (form_complete && stable && button_hit && button_enabled && !layer && !frame_loading) {
    tracker.loading_started_at.reset();
    Json result = row(LOGIN_PAGE_READY, "stable login document with visible inputs and an unobstructed hit-tested login button");
    result["controls"] = Json{{"user", true}, {"password", true}, {"submit", true}};
    return finish(std::move(result));
  }

  const bool group_a = true_member(evidence, "authenticated_group_A");
  const bool group_b = true_member(evidence, "authenticated_group_B");
  // An authenticated shell counts only while no login controls are visible. Visible controls send
  // the page to the loading branch below.
  if (!controls_visible && (group_a || group_b)) {
    tracker.loading_started_at.reset();
    std::vector<std::string> groups;
    if (group_a) groups.push_back("authenticated_group_A");
    if (group_b) groups.push_back("authenticated_group_B");
    Json result = row(LOGGED_IN, "authenticated QIV shell evidence is visible in the top document: " +
                                     qiv::text::join(groups, ","));
    result["authenticated_control_count"] = int_member(evidence, "legacy_visible_count");
    return finish(std::move(result));
  }

  // A recorded network failure makes the page broken at once. Any other loading sign stays
  // LOGIN_PAGE_LOADING until elapsed reaches PC_LOGIN_PAGE_LOADING_TIMEOUT_SECONDS, and then
  // becomes broken.
  if (controls_visible || layer || ready_state == "loading" || frame_loading || tracker.network_failure) {
    const double elapsed = loading_elapsed(tracker);
    const bool timed_out = elapsed >= PC_LOGIN_PAGE_LOADING_TIMEOUT_SECONDS;
    if (tracker.network_failure || timed_out) {
      Json result = row(LOGIN_PAGE_BROKEN, tracker.network_failure
                                               ? "login document/frame network loading failed"
                                               : "login page remained non-interactable past the loading limit");
      result["loading_elapsed_seconds"] = elapsed;
      return finish(std::move(result));
    }
    // Every applicable cause is listed, joined with "; ", so the reason names them all.
    std::vector<std::string> reasons;
    if (!stable) reasons.push_back("document readyState is not stable");
    if (frame_loading) reasons.push_back("a readable login frame is still loading");
    if (layer) reasons.push_back("loading overlay/Spinner covers the login page");
    if (form_complete && !button_hit) reasons.push_back("login button hit-test has not passed");
    if (form_complete && !button_enabled) reasons.push_back("login button is disabled");
    if (!form_complete) reasons.push_back("login controls are only partially available");
    Json result = row(LOGIN_PAGE_LOADING, qiv::text::join(reasons, "; "));
    result["loading_elapsed_seconds"] = elapsed;
    return finish(std::move(result));
  }

  const bool frames_hidden = int_member(snapshot, "inaccessibleFrames") > 0;
  // top_only stops before the deep probe. The reason separates child frames that are not
  // accessible from a top document that simply shows nothing yet.
  if (top_only)
    return finish(row(LOGIN_UNKNOWN, frames_hidden ? "top document is readable; one or more child frames are transitioning"
                                                   : "top document has not exposed login or authenticated controls yet"));

  // The deep probe is not guarded here, so its errors reach the caller.
  const Json probe = login_state_slots().deep_login_controls.get()(ws, pending);
  const std::string probe_state = text_member(probe, "state");
  if (probe_state == "UNKNOWN") {
    Json result = row(LOGIN_UNKNOWN, "pierced DOM/Accessibility probe failed");
    const std::string error = text_member(probe, "error");
    // The probe's error is cut to 160 characters, and "unknown" is used when it is empty.
    result["error"] = qiv::text::slice(error.empty() ? "unknown" : error, 0, 160);
    return finish(std::move(result));
  }
  if (probe_state == "VISIBLE") {
    // The same tracker clock is shared with the top-document loading branch, so time spent there
    // counts toward this timeout too.
    const double elapsed = loading_elapsed(tracker);
    Json result = row(elapsed >= PC_LOGIN_PAGE_LOADING_TIMEOUT_SECONDS ? LOGIN_PAGE_BROKEN : LOGIN_PAGE_LOADING,
                      "pierced DOM controls exist but the login button is not yet proven interactable");
    result["loading_elapsed_seconds"] = elapsed;
    result["controls"] = Json{{"user", true_member(probe, "username")},
                              {"password", true_member(probe, "password")},
                              {"submit", true_member(probe, "login_button")}};
    return finish(std::move(result));
  }
  // Any other probe state falls through to UNKNOWN. Both of these reasons are eligible for the
  // authenticated-data proof.
  return finish(row(LOGIN_UNKNOWN, frames_hidden ? "one or more frames are not readable from the bound target"
                                                 : "neither login controls nor authenticated QIV shell were proven"));
}

std::string pc_login_state(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  const std::string state = qiv::json::text_of(member(pc_login_state_details(ws, pending), "state"));
  // A missing or empty state is reported as LOGIN_UNKNOWN.
  return state.empty() ? std::string(LOGIN_UNKNOWN) : state;
}

}  // namespace qiv_pc_mobile_runner
