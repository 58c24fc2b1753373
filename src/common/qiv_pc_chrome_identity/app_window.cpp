/*
 * Checks and records the binding of a Chrome app-mode window to the host window it is embedded in
 * and to a live page target of the Chrome identity. Window queries go through
 * native_window_api_slot, whose factory makes a new window API for each call.
 * inspect_app_window_health tests a stored marker in a fixed order and reports the first failing
 * check as a status, while commit_verified_app_binding applies the same window, host and target
 * checks to a proposed binding, throws on the first failure and only then writes the marker with
 * app_mode_verified set true.
 */
#include "qiv_pc_chrome_identity/app_window.hpp"

#include <stdexcept>

#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_chrome_identity/page_target_health.hpp"

namespace qiv_pc_chrome_identity {
namespace platform = qiv::platform;

namespace {

// A missing or non-whole value gives 0, which the window functions answer with 0 without asking
// the platform.
long long handle_of(const Json& hwnd) { return whole_number(hwnd).value_or(0); }

// The first entry of the identity's targets whose id, as text, is `target_id`, or
// nullptr. The list of a ChromeIdentity holds maps only: anything else is refused.
const Json* target_with_id(const Json& identity, const std::string& target_id) {
  const Json* targets = field(identity, "targets");
  // A missing or null targets list means no match, not an error.
  if (!targets || targets->is_null()) return nullptr;
  if (!targets->is_array()) throw ChromeIdentityError("Chrome 身份记录的 targets 不是列表。");
  for (const Json& t : *targets) {
    if (!t.is_object()) throw ChromeIdentityError("Chrome 身份记录的 targets 含有不是对象的条目。");
    // The id is compared in its text form, and among duplicate ids the first entry wins.
    if (text_field(t, "id") == target_id) return &t;
  }
  return nullptr;
}

}  // namespace

qiv::HookSlot<WindowApiPtr()>& native_window_api_slot() {
  // A connection of its own for each operation, on the display of that moment.
  static qiv::HookSlot<WindowApiPtr()> slot([] { return platform::make_window_api(); });
  return slot;
}

long long window_parent(long long hwnd) {
  // Non-positive handles give 0 without a window API call.
  if (hwnd <= 0) return 0;
  // get()() runs the factory, so each query opens a connection of its own.
  return static_cast<long long>(native_window_api_slot().get()()->parent(static_cast<platform::WindowHandle>(hwnd)));
}
long long window_parent(const Json& hwnd) { return window_parent(handle_of(hwnd)); }

long long window_pid(long long hwnd) {
  if (hwnd <= 0) return 0;
  return native_window_api_slot().get()()->owner_pid(static_cast<platform::WindowHandle>(hwnd));
}
long long window_pid(const Json& hwnd) { return window_pid(handle_of(hwnd)); }

Json enum_chrome_top_level_windows(std::optional<long long> expected_pid, bool include_hidden, WindowApiPtr api) {
  // A caller that passes `api` reuses one connection for the whole listing; otherwise a new one
  // comes from the slot.
  if (!api) api = native_window_api_slot().get()();
  Json out = Json::array();
  for (platform::WindowHandle w : api->top_level_windows()) {
    if (!include_hidden && !api->visible(w)) continue;
    if (api->class_name(w) != platform::BROWSER_WINDOW_CLASS) continue;
    // The test is strict: a window exactly the minimum width is left out.
    if (api->width(w) <= platform::BROWSER_APP_WINDOW_MIN_WIDTH) continue;
    const long long pid = api->owner_pid(w);
    if (expected_pid && pid != *expected_pid) continue;
    out.push_back(Json{{"hwnd", static_cast<long long>(w)}, {"pid", pid}});
  }
  return out;
}

Json inspect_app_window_health(const Json& identity, const Json& marker, const std::string& target_host) {
  const long long pid = whole_number_field_or_zero(identity, "pid");
  const long long marker_pid = whole_number_field_or_zero(marker, "pid");
  const long long window_hwnd = whole_number_field_or_zero(marker, "window_hwnd");
  const long long host_hwnd = whole_number_field_or_zero(marker, "host_hwnd");
  const std::string target_id = present_text_field(marker, "target_id");

  // Every status carries the same members so callers can read them whatever the outcome;
  // recovery_generation is 0 when the marker lacks it.
  auto result = [&](std::string_view status, std::string_view reason) {
    Json out = Json::object();
    out["status"] = std::string(status);
    out["reason"] = std::string(reason);
    out["pid"] = pid;
    out["target_id"] = target_id;
    out["window_hwnd"] = window_hwnd;
    out["host_hwnd"] = host_hwnd;
    out["recovery_generation"] = whole_number_field_or_zero(marker, "recovery_generation");
    return out;
  };

  // The first failing check decides the status: a marker with window_hwnd 0 is reported missing
  // even when its host and target are set.
  if (marker_pid != pid || window_hwnd == 0 || window_pid(window_hwnd) != pid)
    return result(APP_WINDOW_MISSING, "marker app HWND is absent or stale");
  const Json* verified = field(marker, "app_mode_verified");
  // Only a JSON boolean true proves app mode; a text "true" or the number 1 is unverified.
  if (!verified || !verified->is_boolean() || !verified->get<bool>())
    return result(APP_WINDOW_UNVERIFIED, "marker does not prove Chrome App Mode");
  // A live window under another parent, or a marker without a host, is a stale binding, not a
  // missing window.
  if (host_hwnd == 0 || window_parent(window_hwnd) != host_hwnd)
    return result(APP_WINDOW_STALE_BINDING, "verified App HWND is not embedded in the recorded host");
  const Json* target = target_with_id(identity, target_id);
  if (!target || !_is_qiv_page_target(*target, target_host))
    return result(APP_WINDOW_STALE_BINDING, "verified App HWND has no matching live QIV target binding");
  return result(APP_WINDOW_HEALTHY, "target/App HWND/host binding is verified");
}

Json commit_verified_app_binding(const Json& identity, const AppBinding& binding) {
  // A caller error, refused with invalid_argument before any window is queried.
  if (binding.recovery_generation.is_null()) throw std::invalid_argument("recovery_generation is required");
  const long long pid = whole_number_field_or_zero(identity, "pid");
  const std::string target_id = present_text(binding.target_id);
  const long long window_hwnd = handle_of(binding.window_hwnd);
  const long long host_hwnd = handle_of(binding.host_hwnd);

  // Unlike the health check, a non-positive identity pid is refused outright; handle 0 gives owner
  // pid 0, which never matches a positive pid.
  if (pid <= 0 || window_pid(window_hwnd) != pid) throw ChromeIdentityError("App HWND不属于当前9333 Browser PID。");
  if (host_hwnd == 0 || window_parent(window_hwnd) != host_hwnd)
    throw ChromeIdentityError("App HWND尚未嵌入当前QIV host HWND。");
  const Json* target = target_with_id(identity, target_id);
  if (!target || !_is_qiv_page_target(*target, binding.target_host))
    throw ChromeIdentityError("恢复target不是当前QIV HTTPS页面。");

  // Built only after every check has passed; app_mode_verified is set true here, which the health
  // check requires.
  MarkerUpdate update;
  update.window_hwnd = window_hwnd;
  update.target_id = target_id;
  update.host_hwnd = host_hwnd;
  update.app_mode_verified = true;
  update.recovery_generation = binding.recovery_generation;
  return write_identity_marker(identity, update);
}

}  // namespace qiv_pc_chrome_identity
