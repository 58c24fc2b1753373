/*
 * Each pass first runs the recovery exchange, then checks whether the embedded handle still names
 * a live window owned by `chrome_pid`. When it does not, the handle is dropped, the loading view
 * is shown, and one validation runs off the GUI thread. The flag `embed_check_asking` keeps passes
 * from starting a second validation while one is pending. On the GUI thread, the answer either
 * embeds the window the identity marker names or records the failure. Only a new distinct failure
 * text is logged.
 */
#include "qiv_pc_control/embedded_browser/embed_check.hpp"

#include <exception>

#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/embedded_browser/app_recovery_exchange.hpp"
#include "qiv_pc_control/embedded_browser/browser_answer.hpp"
#include "qiv_pc_control/embedded_browser/window_embedding.hpp"
#include "qiv_pc_control/embedded_browser/window_selection.hpp"
#include "qiv_pc_control/error_text.hpp"

namespace qiv_pc_control {
namespace ci = qiv_pc_chrome_identity;
using qiv::Json;

namespace {

// Lost covers three cases: no handle, a handle whose geometry lookup fails, or a window owned by
// another process.
bool embedded_window_lost(App& app) {
  if (!app.chrome_hwnd) return true;
  const long long hwnd = static_cast<long long>(*app.chrome_hwnd);
  if (!ci::native_window_api_slot().get()()->geometry(static_cast<qiv::platform::WindowHandle>(hwnd))) return true;
  // An unset `chrome_pid` compares as 0, so a live window then counts as lost.
  return ci::window_pid(hwnd) != app.chrome_pid.value_or(0);
}

void embed_vouched_window(App& app, bool recovery_active, const Json& identity) {
  // The pid is stored before the recovery return, so later passes compare against the newly
  // validated browser even while a recovery finishes.
  app.chrome_pid = ci::whole_number_field_or_zero(identity, "pid");
  // The recovery's finish embeds the new window itself.
  if (recovery_active) return;
  const Json* marker = ci::field(identity, "marker");
  // A missing or non-object marker becomes an empty object, so both lookups below find nothing and
  // no window is embedded.
  const Json vouched = marker && marker->is_object() ? *marker : Json::object();
  const Json* verified = ci::field(vouched, "app_mode_verified");
  const std::optional<long long> hwnd = find_mobile_chrome_hwnd(
      app.chrome_pid, std::nullopt, ci::whole_number_field_or_zero(vouched, "window_hwnd"));
  // Only a JSON boolean true counts; a string "true" or the number 1 leaves the window unembedded.
  if (hwnd && verified && verified->is_boolean() && verified->get<bool>()) embed_chrome_hwnd(app, hwnd, true, &identity);
}

void finish_embed_check(App& app, bool recovery_active, const BrowserAnswer& answer) {
  try {
    if (answer.error) std::rethrow_exception(answer.error);
    embed_vouched_window(app, recovery_active, answer.identity);
    // Clearing the remembered failure on success means the same failure, if it comes back later,
    // is logged again.
    app.last_chrome_embed_failure.clear();
  } catch (const std::exception& e) {
    const std::string failure = error_text(e);
    // A failure identical to the last one is dropped with no log record and no status change, so a
    // steady fault is not repeated every pass.
    if (failure == app.last_chrome_embed_failure) return;
    app.last_chrome_embed_failure = failure;
    app._control_log("Chrome身份验证", {{"PID", app.chrome_pid ? Json(*app.chrome_pid) : Json("")},
                                       {"result", "FAIL"},
                                       {"reason", failure},
                                       {"caller", "App._periodic_embed_check"}});
    app.set_browser_status(QString::fromStdString(std::string("Chrome手机模式：身份检查失败：") + e.what()));
  }
}

// The validation on a worker thread, its answer back here.
void check_lost_window(App& app, bool recovery_active) {
  // The flag is set before the request so that passes made while it is pending skip the request.
  // The catch clears it when the request itself throws, so a later pass can ask again.
  app.embed_check_asking = true;
  try {
    ask_dedicated_browser_off_gui(app, {.expected_pid = app.chrome_pid},
                                  [recovery_active](App& app, const BrowserAnswer& answer) {
                                    // Cleared first, before the early return below, so a new check
                                    // is possible whatever the answer.
                                    app.embed_check_asking = false;
                                    // A window embedded meanwhile (by an open) stands.
                                    if (app.chrome_hwnd) return;
                                    finish_embed_check(app, recovery_active, answer);
                                  });
  } catch (...) {
    app.embed_check_asking = false;
    throw;
  }
}

}  // namespace

void periodic_embed_check(App& app) {
  bool recovery_active = false;
  try {
    // If this throws, the recovery is taken as active exactly when a recovery worker object
    // exists.
    recovery_active = process_app_window_recovery_request(app);
  } catch (const std::exception& e) {
    app.report_callback_error("App._process_app_window_recovery_request", e);
    recovery_active = app.app_recovery_worker != nullptr;
  }

  try {
    if (!embedded_window_lost(app)) return;
    // Clearing the handle here lets the answer's callback treat any handle it finds as one
    // embedded after this point.
    app.chrome_hwnd.reset();
    app.chrome_reveal_pending = true;
    show_browser_loading(app);
    // While an answer is pending, passes still clear the handle and show loading but start no
    // second request.
    if (!app.embed_check_asking) check_lost_window(app, recovery_active);
  } catch (const std::exception& e) {
    app.report_callback_error("App._periodic_embed_check", e);
  }
}

}  // namespace qiv_pc_control
