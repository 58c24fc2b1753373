#include "qiv_pc_mobile_runner/maintenance/probe_round.hpp"

#include <algorithm>
#include <exception>
#include <set>

#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/maintenance/maintenance_slots.hpp"
#include "qiv_pc_mobile_runner/maintenance/record_fields.hpp"
#include "qiv_pc_mobile_runner/maintenance/site_response.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text_form.hpp"

namespace qiv_pc_mobile_runner {
namespace {

using qiv::json::member;
using qiv_pc_chrome_identity::ChromeIdentityError;
using qiv_single_bet_test_v1_5::cdp_call;

bool accepted_word(const std::string& word) {
  static const std::set<std::string> words = {PROBE_RECOVERY_CONFIRMED, PROBE_UNKNOWN,       PROBE_MAINTENANCE,
                                              PROBE_CHALLENGE,          PROBE_DOCUMENT,      PROBE_NETWORK_ERROR,
                                              PROBE_BOOTSTRAP};
  return words.count(word) > 0;
}

// The HTTP status of a probe record for the RESULT line: "UNKNOWN" when absent, none, 0
// or empty; a whole number as it is; anything else as console-safe text.
std::string status_text(const Json& value) {
  if (value.is_null() || value == 0 || (value.is_string() && value.get<std::string>().empty())) return "UNKNOWN";
  if (value.is_number_integer() || value.is_number_unsigned()) return std::to_string(value.get<long long>());
  if (value.is_number_float() && value.get<double>() == static_cast<double>(static_cast<long long>(value.get<double>())))
    return std::to_string(static_cast<long long>(value.get<double>()));
  return qiv::console_safe(qiv::text_form(value));
}

long long whole(const Json& value) {
  if (value.is_number()) return static_cast<long long>(value.get<double>());
  if (value.is_string()) {
    try {
      return std::stoll(value.get<std::string>());
    } catch (const std::exception&) {
    }
  }
  return 0;
}

}  // namespace

std::string _pc_run_maintenance_probe(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending,
                                      PCLoginPageTracker& tracker) {
  tracker.maintenance_probe_no += 1;
  tracker.maintenance_last_probe_at = pc_monotonic_seconds();
  tracker.maintenance_probe_detail = Json::object();
  print_line("[PC维护探测] action=START probe_no=" + std::to_string(tracker.maintenance_probe_no) + " url=" + QIV_URL());

  std::string outcome;
  try {
    outcome = maintenance_slots().probe_site_recovery.get()(ws, pending, tracker);
  } catch (const PCPageTargetHealthError&) {
    throw;
  } catch (const ChromeIdentityError&) {
    throw;
  } catch (const std::exception& error) {
    outcome = PROBE_NETWORK_ERROR;
    tracker.maintenance_probe_detail = Json{{"error_stage", "probe"}, {"error_type", _pc_maintenance_error_type(error)}};
  }
  if (!accepted_word(outcome)) outcome = PROBE_UNKNOWN;
  tracker.maintenance_last_probe_result = outcome;
  tracker.maintenance_recovery_proofs =
      outcome == PROBE_RECOVERY_CONFIRMED
          ? std::min(tracker.maintenance_recovery_proofs + 1, PC_MAINTENANCE_RECOVERY_PROOFS)
          : 0;

  const Json detail = tracker.maintenance_probe_detail.is_object() ? tracker.maintenance_probe_detail : Json::object();
  if (const std::string error_type = probe_record::text(detail, "error_type"); !error_type.empty()) {
    std::string stage = probe_record::text(detail, "error_stage");
    if (stage.empty()) stage = "probe";
    print_line("[PC维护探测] action=ERROR stage=" + qiv::console_safe(stage) +
               " error_type=" + _pc_maintenance_error_type(error_type));
  }
  const double elapsed = pc_monotonic_seconds() - *tracker.maintenance_last_probe_at;
  const long long elapsed_ms = std::max(0LL, static_cast<long long>(elapsed * 1000.0));
  std::string final_url = _pc_safe_page_url(qiv::json::text_of(member(detail, "final_url")));
  if (final_url.empty()) final_url = "UNKNOWN";
  print_line("[PC维护探测] action=RESULT result=" + outcome + " http_status=" + status_text(member(detail, "http_status")) +
             " final_url=" + qiv::console_safe(final_url) + " elapsed_ms=" + std::to_string(elapsed_ms) +
             " candidate_count=" + std::to_string(tracker.maintenance_recovery_proofs) +
             " blocked_writes=" + std::to_string(whole(member(detail, "blocked_writes"))));
  return outcome;
}

bool _pc_fresh_reload_after_maintenance_once(qiv::platform::WebSocket& ws,
                                             qiv_single_bet_test_v1_5::PendingEventQueue* pending,
                                             PCLoginPageTracker& tracker) {
  if (tracker.maintenance_recovery_proofs < PC_MAINTENANCE_RECOVERY_PROOFS) return false;
  const double now = pc_monotonic_seconds();
  if (tracker.maintenance_last_navigation_at &&
      now - *tracker.maintenance_last_navigation_at < PC_MAINTENANCE_NAVIGATION_COOLDOWN_SECONDS)
    return false;
  require_current_page_target_generation(&ws);
  tracker.maintenance_last_navigation_at = now;
  tracker.maintenance_navigation_attempts += 1;
  tracker.maintenance_recovery_proofs = 0;
  print_line("[PC维护恢复] RECOVERY_CONFIRMED proofs=" + std::to_string(PC_MAINTENANCE_RECOVERY_PROOFS) +
             " navigation_attempt=" + std::to_string(tracker.maintenance_navigation_attempts));
  print_line("[PC维护恢复] NAVIGATE_START EXECUTION_GATE=CLOSED");

  Json reply = Json::object();
  std::string error;
  std::exception_ptr interrupted;
  try {
    cdp_call(ws, "Network.setCacheDisabled", Json{{"cacheDisabled", true}}, pending,
             PC_MAINTENANCE_NAVIGATION_COMMAND_SECONDS);
    const Json result =
        cdp_call(ws, "Page.navigate", Json{{"url", QIV_URL()}}, pending, PC_MAINTENANCE_NAVIGATION_COMMAND_SECONDS);
    reply = result.is_object() ? result : Json::object();
    if (const std::string error_text = probe_record::text(reply, "errorText"); !error_text.empty())
      error = _pc_maintenance_error_type(error_text);
    else if (probe_record::text(reply, "frameId").empty() || probe_record::text(reply, "loaderId").empty())
      error = "NAVIGATION_UNCONFIRMED";
  } catch (const std::exception& failure) {
    error = _pc_maintenance_error_type(failure);
  } catch (...) {
    interrupted = std::current_exception();
  }
  try {
    cdp_call(ws, "Network.setCacheDisabled", Json{{"cacheDisabled", false}}, pending,
             PC_MAINTENANCE_NAVIGATION_COMMAND_SECONDS);
  } catch (const std::exception& failure) {
    if (error.empty() && !interrupted) error = _pc_maintenance_error_type(failure);
  } catch (...) {
    if (!interrupted) interrupted = std::current_exception();
  }
  if (interrupted) std::rethrow_exception(interrupted);

  tracker.maintenance_navigation_pending = error.empty();
  auto has = [&](const char* key) { return probe_record::text(reply, key).empty() ? "False" : "True"; };
  std::string line = std::string("[PC维护恢复] NAVIGATE_RESULT=") + (error.empty() ? "PASS" : "FAIL") +
                     " RECOVERY_NAVIGATION_RESULT=" + (error.empty() ? "COMMAND_ACCEPTED" : "FAILED") +
                     " frameId=" + has("frameId") + " loaderId=" + has("loaderId");
  if (!error.empty()) line += " errorText=" + error;
  print_line(line);
  return error.empty();
}

}  // namespace qiv_pc_mobile_runner
