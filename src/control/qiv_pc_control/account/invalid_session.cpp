/*
 * Warns with the error's message when a warning prompt is set, then always logs out through the
 * parts table.
 */
#include "qiv_pc_control/account/invalid_session.hpp"

#include "qiv_pc_control/app.hpp"

namespace qiv_pc_control {

void _logout_on_invalid_session(App& app, const qiv_api_auth::QivApiError& error) {
  if (app.prompts.show_warning) app.prompts.show_warning(app.root, "登录状态已失效", error.message());
  app.parts.logout_api(app);
}

}  // namespace qiv_pc_control
