#pragma once
// The service reports the login as invalid (a re-check answered TOKEN_INVALID, or the
// rule helper reported an expired login): the user is told why, then logged out.
#include "qiv_api_auth/errors.hpp"

namespace qiv_pc_control {

class App;

// Shows the warning "登录状态已失效" with the error's message over the root window and,
// once the user closed it, runs the window's logout (AppParts::logout_api). GUI thread.
void _logout_on_invalid_session(App& app, const qiv_api_auth::QivApiError& error);

}  // namespace qiv_pc_control
