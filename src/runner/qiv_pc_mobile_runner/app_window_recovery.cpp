/*
 * Runs the runner's side of the app-window recovery exchange with the control program, and adopts
 * recovery targets. _request_verified_app_window_recovery takes a fresh generation and puts the
 * browser's targets and top-level windows into a request. It then clears the exchange, withdraws
 * the marker's target and window binding under that generation, writes the request and polls for
 * an answer with the same generation. The answer is then checked against a fresh validation of the
 * browser: the same pid, a marker naming the answered pair, a healthy window and a listed target.
 * Replaced site tabs are closed, and the new target's gate is left pending.
 */
#include "qiv_pc_mobile_runner/app_window_recovery.hpp"

#include <optional>

#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_chrome_identity/page_target_health.hpp"
#include "qiv_pc_mobile_runner/browser_target_commands.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/page_connection.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "util/clock.hpp"
#include "util/settings.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {

namespace ci = qiv_pc_chrome_identity;

namespace {

constexpr const char* kFailed = "APP_WINDOW_RECOVERY_FAILED：";

// Returns a copy of the object under `key`, or an empty object when the field is missing or not an
// object, so later field reads find absent fields instead of a wrong type.
Json map_field(const Json& object, std::string_view key) {
  const Json* value = ci::field(object, key);
  return value && value->is_object() ? *value : Json::object();
}

// A non-array gives an empty array, and entries whose "id" text is empty are left out.
Json ids_of(const Json& targets) {
  Json ids = Json::array();
  if (!targets.is_array()) return ids;
  for (const Json& target : targets) {
    const std::string id = ci::present_text_field(target, "id");
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

// A missing "targets" field is passed on as a null Json; only live page targets of the site host
// are returned.
Json live_site_targets(const Json& identity) {
  const Json* targets = ci::field(identity, "targets");
  return ci::list_live_qiv_page_targets(targets ? *targets : Json(), qiv::settings::site_host());
}

// Lists the live targets again on every call, so a check on a freshly validated identity sees
// closes made since then.
bool lists_target(const Json& identity, const std::string& target_id) {
  for (const Json& target : live_site_targets(identity))
    if (ci::text_field(target, "id") == target_id) return true;
  return false;
}

Json reverify(long long browser_pid) {
  return ci::validate_dedicated_browser({.expected_pid = browser_pid, .require_marker = true, .require_window = true});
}

// The answer of `generation` read from the response file within the wait, if any. The
// file is read only at the start of a poll, and a poll starts only before the deadline.
std::optional<Json> await_answer(long long generation) {
  qiv::Clock& clock = qiv::default_clock();
  // The deadline is taken once, with the double seconds converted to the steady clock's duration;
  // at 0.2 s per poll, 25 s allows at most 125 reads if reads and sleeps took no time.
  const auto deadline = clock.monotonic() + std::chrono::duration_cast<qiv::Clock::SteadyTime::duration>(
                                                std::chrono::duration<double>(PC_APP_RECOVERY_RESPONSE_TIMEOUT_SECONDS));
  while (clock.monotonic() < deadline) {
    // A missing or unreadable response reads as an empty object and never matches; an answer of
    // another generation is ignored and polling goes on.
    const Json answer = ci::read_app_recovery_response().value_or(Json::object());
    if (answer.is_object() && !answer.empty() && ci::whole_number_field_or_zero(answer, "generation") == generation)
      return answer;
    runner_sleep(std::chrono::duration<double>(PC_APP_RECOVERY_POLL_INTERVAL).count());
  }
  return std::nullopt;
}

// The marker committed by the control program names exactly the answered pair, for this
// generation, with app mode proven (the boolean true, nothing that merely reads as it).
bool marker_holds_pair(const Json& marker, long long generation, const std::string& target_id, long long window) {
  // Only a JSON boolean true passes; the string "true" or the number 1 fails.
  const Json* verified = ci::field(marker, "app_mode_verified");
  if (!verified || !verified->is_boolean() || !verified->get<bool>()) return false;
  if (ci::whole_number_field_or_zero(marker, "recovery_generation") != generation) return false;
  if (ci::text_field(marker, "target_id") != target_id) return false;
  return ci::whole_number_field_or_zero(marker, "window_hwnd") == window;
}

}  // namespace

Json _accept_recovery_target(const Json& identity, const Json& target, bool created) {
  const std::string target_id = ci::present_text_field(target, "id");
  // The id is checked before anything is written, so a target without an id leaves the marker and
  // the gate unchanged.
  if (target_id.empty()) throw PCPageTargetRecreateFailed("恢复target缺少有效targetId。");
  ci::write_identity_marker(identity, marker_target_update(target_id));
  _set_target_gate_pending(target_id);
  return Json{{"target_id", target_id}, {"created", created}, {"pid", ci::whole_number_field_or_zero(identity, "pid")}};
}

long long _next_app_recovery_generation() {
  // A long long count of nanoseconds covers about 292 years of monotonic time before overflowing.
  const auto since_boot = qiv::default_clock().monotonic().time_since_epoch();
  return _advance_app_recovery_generation(std::chrono::duration_cast<std::chrono::nanoseconds>(since_boot).count());
}

Json _request_verified_app_window_recovery(const Json& identity, const Json& target_health, const Json& app_health) {
  const long long browser_pid = ci::whole_number_field_or_zero(identity, "pid");
  // A pid of zero or less throws before any generation is taken or any file is written.
  if (browser_pid <= 0) throw PCPageTargetRecreateFailed("App恢复缺少可信Browser PID。");
  // Taken once, so the request, the withdrawn marker and the awaited answer all carry the same
  // number.
  const long long generation = _next_app_recovery_generation();

  const Json* targets = ci::field(identity, "targets");
  Json old_hwnds = Json::array();
  // Lists the browser's current top-level window handles as the request's old_hwnds.
  for (const Json& window : ci::enum_chrome_top_level_windows(browser_pid, true)) old_hwnds.push_back(window["hwnd"]);
  const Json marker = map_field(identity, "marker");
  const Json request{
      {"generation", generation},
      {"browser_pid", browser_pid},
      {"old_target_ids", ids_of(targets ? *targets : Json())},
      {"replaceable_target_ids", ids_of(live_site_targets(identity))},
      {"old_hwnds", old_hwnds},
      {"marker_target_id", ci::text_field(marker, "target_id")},
      {"marker_window_hwnd", ci::whole_number_field_or_zero(marker, "window_hwnd")},
      {"target_health", ci::text_field(target_health, "status")},
      {"app_window_health", ci::text_field(app_health, "status")},
      {"requested_at", qiv::default_clock().unix_whole_seconds()},
  };

  // The order matters: old exchange files are cleared first, then the marker is withdrawn under
  // the new generation, and the request is written last. The request appears only when the marker
  // names no target or window.
  ci::clear_app_recovery_exchange();
  ci::MarkerUpdate withdrawn = marker_target_update("");
  withdrawn.clear_window_binding = true;
  withdrawn.app_mode_verified = false;
  withdrawn.recovery_generation = generation;
  ci::write_identity_marker(identity, withdrawn);
  ci::write_app_recovery_request(request);

  // No answer before the deadline gives nullopt, and the failure below then carries only the
  // generation.
  const std::optional<Json> answer = await_answer(generation);
  if (!answer)
    throw PCPageTargetRecreateFailed(std::string(kFailed) + "GUI未在限定时间内完成Chrome App窗口恢复。",
                                     Json{{"generation", generation}});
  if (ci::text_field(*answer, "status") != "PASS") {
    std::string error = ci::present_text_field(*answer, "error");
    // A missing or empty error reads as "unknown"; the message keeps only the slice from 0 to 200
    // of it.
    if (error.empty()) error = "unknown";
    throw PCPageTargetRecreateFailed(kFailed + qiv::text::slice(error, 0, 200), *answer);
  }
  if (ci::whole_number_field_or_zero(*answer, "pid") != browser_pid)
    throw PCPageTargetRecreateFailed(std::string(kFailed) + "Browser PID发生变化。", *answer);

  // Validation is run again, with the marker and window required, so the checks below read the
  // marker as the control program left it, not the identity from request time.
  const Json verified = reverify(browser_pid);
  const std::string new_target_id = ci::text_field(*answer, "target_id");
  const long long window_hwnd = ci::whole_number_field_or_zero(*answer, "window_hwnd");
  if (!marker_holds_pair(map_field(verified, "marker"), generation, new_target_id, window_hwnd))
    throw PCPageTargetRecreateFailed(std::string(kFailed) + "marker未形成同generation的target/HWND可信组合。", *answer);
  const Json window_health = inspect_mobile_app_window_health(verified);
  if (ci::text_field(window_health, "status") != ci::APP_WINDOW_HEALTHY)
    throw PCPageTargetRecreateFailed("App恢复后的窗口绑定复核失败。", window_health);
  if (!lists_target(verified, new_target_id))
    throw PCPageTargetRecreateFailed("App恢复后的QIV target已经消失。", *answer);

  // Only the site targets listed when the request was built are closed; the new target is spared
  // even if its id is among them, and a failed close is ignored because the close call returns
  // false.
  for (const Json& old_id : request["replaceable_target_ids"]) {
    const std::string id = old_id.get<std::string>();
    if (!id.empty() && id != new_target_id) _close_target_via_browser_ws(verified, id);
  }
  // A second validation after the closes confirms that the new target is still listed.
  if (!lists_target(reverify(browser_pid), new_target_id))
    throw PCPageTargetRecreateFailed("清理旧普通tab后，新App target不再存在。");

  // The gate is set pending only after every check has passed; the exchange files of this
  // generation are cleared last.
  _set_target_gate_pending(new_target_id);
  ci::clear_app_recovery_exchange(generation);
  return Json{{"target_id", new_target_id}, {"created", true},           {"action", "app-reinvoke"},
              {"pid", browser_pid},         {"generation", generation}, {"window_hwnd", window_hwnd}};
}

}  // namespace qiv_pc_mobile_runner
