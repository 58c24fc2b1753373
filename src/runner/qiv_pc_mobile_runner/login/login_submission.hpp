#pragma once
// One attempt to log the bound site page in with the stored site account: nothing may
// block the form, the real inputs and button are found, the account is typed through
// browser input events, both fields are checked non-empty by length only, the button is
// clicked (or Enter pressed), and the submit counts only with evidence that the site
// received it. The account never appears in a result or a printed line; the password
// travels only as the text of one Input.insertText to the focused password field.
#include <optional>
#include <set>
#include <string>

#include "qiv_pc_mobile_runner/page_eval.hpp"

namespace qiv_pc_mobile_runner {

// The window in which the site's login request must be seen.
inline constexpr double PC_LOGIN_SUBMIT_EVIDENCE_SECONDS = 3.0;

// True for a "Network.requestWillBeSent" of a POST to https://<site host>/…/transform_nl.php
// with a query key ver (an empty value counts). The body is not read.
bool _pc_is_login_request_event(const qiv::Json& message);

// SubmitEvidenceResult {submitted, evidence}: the login request read from `pending` or
// the socket within the window (none: PC_LOGIN_SUBMIT_EVIDENCE_SECONDS, on
// qiv::default_clock()), else the quick-login pop-up, else the site's own login fields
// no longer both visible. Login requests whose requestId is in `earlier_request_ids`
// belong to an earlier attempt and do not count. Every message read is handed back to
// `pending`, also when reading fails (that error reaches the caller).
qiv::Json _pc_confirm_login_submit_evidence(qiv::platform::WebSocket& ws, PendingEventQueue* pending,
                                            std::optional<double> timeout_sec = std::nullopt,
                                            const std::set<std::string>& earlier_request_ids = {});

// LoginSubmitResult: one of the fourteen outcome rows, keys in the row's order. Raises
// only for a failed hard-login-error probe and for errors of the evidence wait's reads.
qiv::Json pc_try_submit_login(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

}  // namespace qiv_pc_mobile_runner
