/*
 * Promotes a classifier "UNKNOWN" record to "LOGGED_IN" when authenticated data reads succeed on
 * an unchanged bound target. The eligibility check runs first and accepts only UNKNOWN reasons
 * that say nothing was proven. The bound-target context is then read through the login-state slots
 * before and after the session health check. The record is promoted only when both context reads
 * are equal objects and the health check in between succeeded. Every ordinary failure yields null.
 */
#include "qiv_pc_mobile_runner/login_state/data_login_proof.hpp"

#include <array>
#include <string_view>

#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_pc_mobile_runner/login_state/login_state_slots.hpp"
#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/page_connection.hpp"
#include "qiv_pc_mobile_runner/page_state/login_state.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {

namespace {

using qiv::Json;
using qiv::json::member;

// These are the exact reason sentences the classifier writes for UNKNOWN when nothing was proven.
// Other UNKNOWN reasons, such as a failed top-document probe or a blocking overlay, are not
// eligible. Matching is by substring.
constexpr std::array<std::string_view, 4> kEligibleReasons{
    "neither login controls nor authenticated QIV shell were proven",
    "one or more frames are not readable from the bound target",
    "top document has not exposed login or authenticated controls yet",
    "pierced DOM/Accessibility probe failed"};

}  // namespace

bool _pc_unknown_allows_authenticated_data_proof(const Json& details) {
  if (!details.is_object() || member(details, "state") != Json(LOGIN_UNKNOWN)) return false;
  const Json& evidence = member(details, "evidence");
  if (!evidence.is_object()) return false;
  for (const char* key : {"login_controls", "authenticated_group_A", "authenticated_group_B"}) {
    // Each key must be present and not set. A missing key makes the record ineligible, just as a
    // true value does.
    const Json* value = qiv::json::find_member(evidence, key);
    if (!value || qiv::json::is_set(*value)) return false;
  }
  const Json& reason_value = member(details, "reason");
  // A non-string reason reads as empty text and matches none of the non-empty markers.
  const std::string reason = reason_value.is_string() ? reason_value.get<std::string>() : "";
  for (std::string_view marker : kEligibleReasons)
    if (qiv::text::contains(reason, marker)) return true;
  return false;
}

Json _pc_verified_bound_target_context(qiv::platform::WebSocket& ws) {
  namespace id = qiv_pc_chrome_identity;
  // The generation check runs first, and its error passes out to the caller.
  const long long generation = require_current_page_target_generation(&ws);
  const std::string target_id = bound_target_id();
  if (target_id.empty()) return nullptr;
  const Json browser = id::validate_dedicated_browser({.require_marker = true, .require_window = true});
  const Json health = inspect_mobile_page_target_health(browser, false);
  if (member(health, "status") != Json(id::PAGE_TARGET_HEALTHY)) return nullptr;
  // The healthy page target must be the one this runner is bound to, so a healthy but different
  // page yields null.
  if (qiv::json::text_of(member(member(health, "selected_target"), "id")) != target_id) return nullptr;
  if (member(inspect_mobile_app_window_health(browser), "status") != Json(id::APP_WINDOW_HEALTHY)) return nullptr;
  const Json& pid = member(browser, "pid");
  // A non-numeric pid is recorded as 0. The whole record is compared later, so any field change
  // breaks the proof.
  return Json{{"pid", pid.is_number() ? pid.get<long long>() : 0}, {"target_id", target_id}, {"generation", generation}};
}

Json _pc_authenticated_data_result(const Json& details, const Json& context) {
  // Existing fields of `details` and its evidence are kept. Only the listed keys are overwritten
  // or added.
  Json result = details.is_object() ? details : Json::object();
  Json evidence = member(details, "evidence").is_object() ? member(details, "evidence") : Json::object();
  evidence["authenticated_data_ok"] = true;
  evidence["authenticated_data_checks"] = PC_DATA_HEALTH_SUCCESSES;
  result["state"] = LOGGED_IN;
  result["reason"] = AUTHENTICATED_DATA_OK;
  result["evidence"] = std::move(evidence);
  result["authentication_proof"] = AUTHENTICATED_DATA_OK;
  result["target_id"] = member(context, "target_id");
  result["target_generation"] = member(context, "generation");
  print_line(
      "[PC状态] AUTHENTICATED_DATA_OK：Chrome identity通过，target未变化，连续两次authenticated盘口读取成功；"
      "按LOGGED_IN处理，不reload、不重新登录。");
  return result;
}

Json pc_authenticated_data_login_proof(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const Json& details) {
  if (!_pc_unknown_allows_authenticated_data_proof(details)) return nullptr;
  auto& slots = login_state_slots();
  Json before;
  try {
    before = slots.verified_bound_target_context.get()(ws);
    if (!before.is_object()) return nullptr;
    // The health check runs between the two context reads, so the data it reads is tied to the
    // context proven before and after it.
    if (!slots.session_health_check.get()(ws, pending)) return nullptr;
    const Json after = slots.verified_bound_target_context.get()(ws);
    // Whole-record equality: any change of pid, target_id or generation between the reads voids
    // the proof.
    if (after != before) return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
  return _pc_authenticated_data_result(details, before);
}

}  // namespace qiv_pc_mobile_runner
