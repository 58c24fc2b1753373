#pragma once
// A second way to prove a login: a page the classifier could only call "UNKNOWN", with
// nothing that speaks against a login, counts as logged in when the site serves
// authenticated market data through it twice while the dedicated browser, the bound
// page target and its generation provably stay the same. Nothing is reloaded and no
// login is submitted.
#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

// The number of authenticated reads the proof stands for, written into the evidence.
inline constexpr int PC_DATA_HEALTH_SUCCESSES = 2;

// Whether `details` is a clean UNKNOWN: state "UNKNOWN", an evidence record with
// login_controls, authenticated_group_A and authenticated_group_B all present and none
// true, and a reason naming one of the four "nothing was proven" sentences.
bool _pc_unknown_allows_authenticated_data_proof(const qiv::Json& details);

// PCBoundTargetContext {pid, target_id, generation} of the bound page, or null when the
// page target, its selection or the app window cannot be proven. Errors of the
// generation check and of the browser identity check pass out.
qiv::Json _pc_verified_bound_target_context(qiv::platform::WebSocket& ws);

// A copy of `details` promoted to "LOGGED_IN" by AUTHENTICATED_DATA_OK under `context`;
// prints the success line.
qiv::Json _pc_authenticated_data_result(const qiv::Json& details, const qiv::Json& context);

// The promoted record, or null when `details` is not eligible or the proof failed. An
// ordinary error never passes out; the user's interrupt does.
qiv::Json pc_authenticated_data_login_proof(qiv::platform::WebSocket& ws, PendingEventQueue* pending,
                                            const qiv::Json& details);

}  // namespace qiv_pc_mobile_runner
