/*
 * Reads the site root once from inside the bound page and turns the reply into an outcome word,
 * filing the HTTP status, safe final URL and any error into the tracker's probe detail record. The
 * bound target context is read before the script runs; without it nothing is fetched. It is read
 * again after the script and after the landing check, and any difference answers PROBE_UNKNOWN. A
 * script exception is reported ahead of a context change.
 */
#include "qiv_pc_mobile_runner/maintenance/site_probe.hpp"

#include "qiv_pc_mobile_runner/login_state/login_state_slots.hpp"
#include "qiv_pc_mobile_runner/maintenance/maintenance_slots.hpp"
#include "qiv_pc_mobile_runner/maintenance/record_fields.hpp"
#include "qiv_pc_mobile_runner/maintenance/site_probe.js.hpp"
#include "qiv_pc_mobile_runner/maintenance/site_response.hpp"
#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {
namespace {

using qiv::json::member;
using qiv_single_bet_test_v1_5::cdp_call;

// Each call overwrites the stage and type, so the last recorded error wins.
void record_error(Json& detail, const char* stage, const std::string& type) {
  detail["error_stage"] = stage;
  detail["error_type"] = type;
}

// Replaces a non-object detail with an empty object; an existing object and its entries are kept.
Json& detail_of(PCLoginPageTracker& tracker) {
  if (!tracker.maintenance_probe_detail.is_object()) tracker.maintenance_probe_detail = Json::object();
  return tracker.maintenance_probe_detail;
}

}  // namespace

std::string _pc_maintenance_site_probe_script() {
  std::string script(qiv::embedded::site_probe_js);
  // The site root is inserted as a JSON string literal, so its quotes and backslashes stay
  // escaped; the limit goes in as whole milliseconds, 10 s becoming 10000.
  script = qiv::text::replace_all(script, "__QIV_PROBE_SOURCE__", qiv::json::dump(Json(QIV_URL()), -1));
  script = qiv::text::replace_all(script, "__QIV_PROBE_LIMIT_MS__",
                                  std::to_string(static_cast<long long>(PC_MAINTENANCE_FETCH_TIMEOUT_SECONDS * 1000)));
  return script;
}

std::string _pc_probe_maintenance_site_recovery(qiv::platform::WebSocket& ws,
                                                qiv_single_bet_test_v1_5::PendingEventQueue* pending,
                                                PCLoginPageTracker& tracker) {
  // Makes sure the detail record exists before any early return.
  detail_of(tracker);
  auto& context_of = login_state_slots().verified_bound_target_context;
  const Json before = context_of.get()(ws);
  if (!before.is_object()) {
    record_error(detail_of(tracker), "identity_before", "IDENTITY_UNCONFIRMED");
    return PROBE_UNKNOWN;
  }
  // The evaluation waits 13 s, 3 s beyond the script's own fetch limit.
  const Json reply = cdp_call(ws, "Runtime.evaluate",
                              Json{{"expression", _pc_maintenance_site_probe_script()},
                                   {"returnByValue", true},
                                   {"awaitPromise", true}},
                              pending, PC_MAINTENANCE_FETCH_TIMEOUT_SECONDS + 3);
  const Json& response = member(member(reply, "result"), "value");
  if (response.is_object()) {
    Json& detail = detail_of(tracker);
    const Json& status = member(response, "http");
    // A missing status is stored as null.
    detail["http_status"] = status.is_null() ? Json(nullptr) : status;
    detail["final_url"] = _pc_safe_page_url(probe_record::text(response, "url"));
    if (const std::string kind = probe_record::text(response, "error_kind"); !kind.empty())
      record_error(detail, "fetch", _pc_maintenance_error_type(kind));
  }
  // The verdict is computed even when the reply carries no object (it is then PROBE_UNKNOWN) and
  // is used only after the exception and identity checks pass.
  const std::string verdict = _pc_classify_maintenance_site_response(response);
  const Json after = context_of.get()(ws);
  if (qiv::json::is_set(member(reply, "exceptionDetails"))) {
    record_error(detail_of(tracker), "evaluate", "SCRIPT_EXCEPTION");
    return PROBE_UNKNOWN;
  }
  if (after != before) {
    record_error(detail_of(tracker), "identity_after", "IDENTITY_CHANGED");
    return PROBE_UNKNOWN;
  }
  // Only a bootstrap page or an ordinary site document goes on to the landing check; every other
  // verdict is final here.
  if (verdict != PROBE_BOOTSTRAP && verdict != PROBE_DOCUMENT) return verdict;
  detail_of(tracker)["entry_class"] = verdict;
  // The landing check receives the context read before the fetch.
  const std::string landing = maintenance_slots().verify_bootstrap_landing.get()(ws, pending, tracker, before);
  if (context_of.get()(ws) != before) {
    record_error(detail_of(tracker), "identity_after", "IDENTITY_CHANGED");
    return PROBE_UNKNOWN;
  }
  return landing;
}

}  // namespace qiv_pc_mobile_runner
