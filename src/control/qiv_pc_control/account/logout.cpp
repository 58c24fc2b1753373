/*
 * Logs the user out in a fixed order: it checks whether the runner process is alive, begins the
 * app's shutdown, stops the runner if it was alive, and cleans up the owned browser. It then ends
 * the session through the manager and destroys the root window with api_logout_requested set.
 */
#include "qiv_pc_control/account/logout.hpp"

#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/constants.hpp"
#include "qiv_pc_control/error_text.hpp"

namespace qiv_pc_control {

void logout_api(App& app) {
  bool runner_running = false;
  // The runner counts as alive while its poll has no exit status yet. If the poll throws,
  // runner_running stays false and the logout still goes on.
  run_guarded("App.logout_api(runner)", [&] { runner_running = app.auto_proc && !app.auto_proc->poll().has_value(); },
              app.error_reporter());
  app._begin_shutdown();
  // Each step runs even when the one before it failed (each failure is logged): the
  // local session must go whatever else went wrong.
  if (runner_running) {
    run_guarded("App.stop_auto",
                [&] { app.parts.stop_auto(app, std::string(RUNNER_REASON_USER_STOP), "App.logout_api"); },
                app.error_reporter());
  }
  run_guarded("App._cleanup_owned_chrome", [&] { app.parts.cleanup_owned_chrome(app, "API_LOGOUT"); },
              app.error_reporter());
  // A failed logout at the service only shows a warning, and the steps after it still run.
  try {
    if (app.api_manager) app.api_manager->logout();
  } catch (const std::exception& error) {
    run_guarded("QIV 登出",
                [&] {
                  app.prompts.show_warning(app.root, "QIV 登出",
                                           "服务器登出请求未完成，但本机 Token 已删除。\n\n" + user_message(error));
                },
                app.error_reporter());
  }
  app.api_logout_requested = true;
  run_guarded("release_main_window_icon", [&] { release_main_window_icon(app.root); }, app.error_reporter());
  app.destroy_root();
}

}  // namespace qiv_pc_control
