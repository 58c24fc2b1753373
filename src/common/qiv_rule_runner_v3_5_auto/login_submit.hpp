#pragma once
// The engine's own login submit, the value of the slot _try_submit_login
// (engine_hooks.hpp): fills the site's login form with the saved site account and
// submits it, or, without a readable saved account, submits what the browser itself
// filled in. Nothing is filled or submitted on a page that is not the site (its host
// compared exactly, before the script is sent and again inside the page). The answer
// (LoginSubmitResult) carries only flags, never the account or the password; nothing is
// printed.
#include <string>

#include "platform/websocket.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

inline constexpr double LOGIN_SCRIPT_TIMEOUT_SECONDS = 8;

// The page scripts with their markers: the saved-account script takes __USERNAME__,
// __PASSWORD__ and __SITE_HOST__ (JSON texts), the browser script __CREDENTIAL_ERROR__
// ("true" or "false") and __SITE_HOST__.
std::string saved_account_login_script(const std::string& username, const std::string& password);
std::string browser_login_script(bool credential_error);

// The answer's keys that the engine passes on, each only with its own kind of value:
// loginPage, ready, submitted, source, passwordFound, userFound, userFilled,
// passwordFilled, visibleInputCount, userType, credentialError, credentialUnreadable,
// offSite (true: the page was not the site, nothing was filled or submitted). Anything
// else the page answers is dropped; an answer that is not a map gives {}.
qiv::Json login_answer(const qiv::Json& answer);

// Reads the saved site account (a failed read keeps its message as the credential error
// and runs the browser script), checks the page through the _page_is_qiv slot, runs the
// script (8 s) and returns its answer; a failed evaluation gives {}.
qiv::Json _try_submit_login_direct(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending);

}  // namespace qiv_rule_runner_v3_5_auto
