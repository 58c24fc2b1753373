/*
 * Builds the two AppParts tables an App can start from. idle_app_parts gives every entry a no-op
 * or a fixed answer and leaves ui_handlers empty, so every UiResult event is dropped.
 * default_app_parts starts from that idle table and lets each module's installer overwrite the
 * entries it owns, then sets the embedded-browser and DPI entries itself. Later assignments win,
 * so an entry that no installer sets stays idle, and the browser entries assigned last replace
 * whatever an installer put there.
 */
#include "qiv_pc_control/app_parts.hpp"

#include "qiv_api_auth/errors.hpp"
#include "qiv_pc_control/account/install.hpp"
#include "qiv_pc_control/account/invalid_session.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/embedded_browser/embed_check.hpp"
#include "qiv_pc_control/embedded_browser/open_browser.hpp"
#include "qiv_pc_control/embedded_browser/owned_browser.hpp"
#include "qiv_pc_control/embedded_browser/window_embedding.hpp"
#include "qiv_pc_control/embedded_browser/window_selection.hpp"
#include "qiv_pc_control/rules_file.hpp"
#include "qiv_pc_control/screen_dpi.hpp"
#include "qiv_pc_control/rules_panel/install.hpp"
#include "qiv_pc_control/runner_supervision/supervision.hpp"
#include "qiv_pc_control/txt_inbox/polling.hpp"

namespace qiv_pc_control {

AppParts idle_app_parts() {
  AppParts p;
  p.build_rules = [](App&, QWidget*) {};
  p.refresh_rules = [](App& app) {
    const qiv::Json doc = load_doc();
    // A rules file without a "rules" key yields an empty array rather than null. Errors from
    // load_doc propagate to the caller.
    app.current_rules = doc.contains("rules") ? doc["rules"] : qiv::Json::array();
  };
  p.set_rule_sync_status = [](App&, const std::string&) {};
  p.push_new_rule = [](App&, const std::string&) {};
  p.match_scope_mode_changed = [](App&, bool) {};
  p.refresh_match_scope_catalog = [](App&, bool) {};
  p.match_scope_match_league_selected = [](App&) {};
  p.match_scope_match_league_search = [](App&) {};
  p.match_scope_filter_results = [](App&) {};
  p.match_scope_add_selected_result = [](App&) {};
  p.parse_rule_smart = [](App&) {};
  p.load_selected_rule = [](App&) {};
  p.txt_inbox_switch_changed = [](App&) {};
  p.refresh_start_button_state = [](App&) {};
  // Answers at once, inside the call, with a null refusal, so a start under the idle table is
  // never refused.
  p.require_api_session = [](App&, std::function<void(std::exception_ptr)> done) { done(nullptr); };
  p.start_support_unread_polling = [](App&) {};
  p.stop_support_unread_polling = [](App&, bool) {};
  p.schedule_api_auth_tick = [](App&) {};
  p.set_support_badge = [](App&, long long) {};
  p.support_messages_read = [](App&) {};
  p.logout_api = [](App&) {};
  p.logout_on_invalid_session = [](App& app, const qiv_api_auth::QivApiError& error) {
    _logout_on_invalid_session(app, error);
  };
  p.open_credentials = [](App&) {};
  p.open_support_dialog = [](App&) {};
  p.open_mobile_browser = [](App&) {};
  // Reports the open as failed, synchronously.
  p.open_mobile_browser_off_gui = [](App&, std::function<void(bool)> done) { done(false); };
  p.cleanup_owned_chrome = [](App&, const std::string&) {};
  p.on_browser_host_resize = [](App&) {};
  p.periodic_embed_check = [](App&) {};
  p.build_auto = [](App&, QWidget*) {};
  p.drain_log_queue = [](App&) {};
  p.start_auto = [](App&) {};
  p.stop_auto = [](App&, const std::string&, const std::string&) {};
  p.start_compiled_release_smoke_runner = [](App&) {};
  p.append_log = [](App&, const std::string&) {};
  // An empty pointer, so no scanner exists under the idle table.
  p.make_txt_inbox_scanner = [] { return std::shared_ptr<TxtInboxScanner>(); };
  p.load_txt_inbox_switch = [] { return false; };
  p.start_txt_inbox_polling = [](App&, bool) {};
  // 0 is the answer the DPI rule treats as unknown, so callers fall back to the screen's value and
  // then to 96.
  p.window_dpi = [](App&) { return 0; };
  return p;
}

AppParts default_app_parts() {
  AppParts p = idle_app_parts();
  // Modules install their parts here as they land.
  install_runner_supervision_parts(p);
  install_rules_panel_parts(p);
  install_account_parts(p);
  txt_inbox::install_txt_inbox_parts(p);
  // The plain open reuses the off-GUI path with no callback.
  p.open_mobile_browser = [](App& app) { open_mobile_browser_off_gui(app, nullptr); };
  p.open_mobile_browser_off_gui = [](App& app, std::function<void(bool)> done) {
    open_mobile_browser_off_gui(app, std::move(done));
  };
  p.on_browser_host_resize = [](App& app) { resize_embedded_chrome(app); };
  p.periodic_embed_check = [](App& app) { periodic_embed_check(app); };
  // The window's embedding of chrome_hwnd is released before the owned browser process is cleaned
  // up.
  p.cleanup_owned_chrome = [](App& app, const std::string& reason) {
    release_embedded_chrome_window(app.chrome_hwnd);
    cleanup_owned_chrome(app, reason);
  };
  p.window_dpi = root_screen_dpi;
  return p;
}

}  // namespace qiv_pc_control
