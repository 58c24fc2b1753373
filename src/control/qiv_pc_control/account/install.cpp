/*
 * Fills an App's parts table with the account module's handlers, each a thin lambda over the
 * module's functions. It also registers two ui_handlers keys whose outcomes arrive as std::any.
 * build_auto is wrapped rather than replaced, so the builder installed before it runs first and
 * the account status labels are ensured afterwards.
 */
#include "qiv_pc_control/account/install.hpp"

#include "qiv_pc_control/account/credential_dialog.hpp"
#include "qiv_pc_control/account/logout.hpp"
#include "qiv_pc_control/account/session_recheck.hpp"
#include "qiv_pc_control/account/support_unread.hpp"
#include "qiv_pc_control/app.hpp"

namespace qiv_pc_control {

void install_account_parts(AppParts& p) {
  p.refresh_start_button_state = [](App& app) { _refresh_start_button_state(app); };
  p.require_api_session = [](App& app, std::function<void(std::exception_ptr)> done) {
    _require_api_session(app, std::move(done));
  };
  p.schedule_api_auth_tick = [](App& app) { _schedule_api_auth_tick(app); };
  p.logout_api = [](App& app) { logout_api(app); };
  p.open_credentials = [](App& app) { open_credentials(app); };
  p.open_support_dialog = [](App& app) { open_support_dialog(app); };
  p.start_support_unread_polling = [](App& app) { _start_support_unread_polling(app); };
  p.stop_support_unread_polling = [](App& app, bool clear) { _stop_support_unread_polling(app, clear); };
  p.set_support_badge = [](App& app, long long unread) { _set_support_badge(app, unread); };
  p.support_messages_read = [](App& app) { _support_messages_read_event(app); };
  p.ui_handlers["api_auth"] = [](App& app, const std::any& outcome) { _api_auth_refresh_finished(app, outcome); };
  p.ui_handlers["support_unread"] = [](App& app, const std::any& outcome) {
    _support_unread_finished(app, outcome);
  };
  // The previous builder is captured by value before being reassigned, so the chain only works
  // when this runs after that builder's installer. A null previous builder is skipped.
  auto build_auto = p.build_auto;
  p.build_auto = [build_auto](App& app, QWidget* panel) {
    if (build_auto) build_auto(app, panel);
    ensure_account_status_labels(app);
  };
}

}  // namespace qiv_pc_control
