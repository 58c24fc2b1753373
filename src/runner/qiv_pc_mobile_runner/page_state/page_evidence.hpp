#pragma once
// What the runner reads off the bound site page: the hard-login-error check, the one
// structural snapshot of the top page with its frames, the summary of its login and
// site-shell controls, the maintenance verdict of its signal names, and the form in
// which URLs may appear in diagnostics.
#include <string>
#include <string_view>
#include <vector>

#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

using PendingEventQueue = qiv_single_bet_test_v1_5::PendingEventQueue;

// {"hard": bool, "category": text or null}. Categories, first match wins:
// "PASSWORD_ERROR", "USER_NOT_FOUND", "ACCOUNT_BLOCKED", "CAPTCHA_REQUIRED",
// "MANUAL_VERIFICATION_REQUIRED". Only visible dialog and message texts and captcha
// signs count; no field value is read. Evaluation errors pass out unchanged; a script
// value of another shape reads as no hard error.
qiv::Json pc_hard_login_error_details(qiv::platform::WebSocket& ws, PendingEventQueue* pending);
// The normalisation of the script's value (tests).
qiv::Json _pc_hard_login_error_record(const qiv::Json& value);

// The maintenance signal names, in the order in which the page script tests them.
const std::vector<std::string>& PC_MAINTENANCE_SIGNALS();

// The page script of the snapshot: one expression.
const std::string& _pc_top_page_evidence_script();

// The snapshot of the bound page (keys documentUrl, title, readyState, login,
// loginButtonHitTest, loginButtonEnabled, loadingOverlayVisible, authenticated, kick,
// maintenanceSignals, maintenanceSources, readableFrames, frameDetails,
// inaccessibleFrames). Evaluation errors pass out unchanged; a value that is not a
// record throws std::runtime_error "页面结构证据格式无效。".
qiv::Json _pc_top_page_evidence(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

// {login_controls, authenticated_group_A, authenticated_group_B, legacy_visible_count,
// mobile_market_visible_count} of a snapshot or any record with `login` and
// `authenticated` entries of its shape.
qiv::Json _pc_login_evidence_summary(const qiv::Json& top);

// True when the names prove maintenance: "WEBSITE_SYSTEM_MAINTENANCE_ZH"; both English
// names; or "SYSTEM_MAINTENANCE_ZH" with an English name. Items are stripped; blank
// ones and non-text values other than numbers are ignored.
bool pc_maintenance_detected(const qiv::Json& signals);
bool pc_maintenance_detected(const std::vector<std::string>& signals);

// The safe diagnostic form of a URL: http(s) as scheme://host[:port]/path (lower-case
// host, no user information, query or fragment, port 0 dropped, "/" for an empty
// path); about: and chrome-error: as scheme:path; anything else, or a port that is not
// a number from 0 to 65535, gives "". At most 240 code points.
std::string _pc_safe_page_url(std::string_view value);
// Any value: a text as it is, null as empty, others in their text form.
std::string _pc_safe_page_url_value(const qiv::Json& value);

}  // namespace qiv_pc_mobile_runner
