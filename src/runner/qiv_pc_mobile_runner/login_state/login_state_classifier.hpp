#pragma once
// The fail-closed classification of the bound site page: one look at the page, without
// touching it, gives a login state and a fixed English reason saying why. A state other
// than "UNKNOWN" is given only on positive evidence; a page that proves nothing, is
// partly unreadable or covered by something unknown is "UNKNOWN".
//
// Besides the record it returns, the classification changes only the page target's
// tracker: its network facts, its loading clock and its maintenance latch.
#include <string>

#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

// A loading clock of at least this age turns a loading login page into
// "LOGIN_PAGE_BROKEN".
inline constexpr double PC_LOGIN_PAGE_LOADING_TIMEOUT_SECONDS = 20.0;

// PCLoginStateDetails: keys state, reason, the outcome's extra keys, evidence (the
// snapshot's login evidence summary) and the eleven login-page diagnostic keys, in this
// order. A socket of an older target generation throws PCPageTargetGenerationChanged; a
// failed snapshot never throws (state "UNKNOWN", or the latched maintenance record).
// With `top_only` the pierced DOM/accessibility probe is never run.
qiv::Json pc_login_state_details(qiv::platform::WebSocket& ws, PendingEventQueue* pending, bool top_only = false);

// The state of pc_login_state_details with its defaults ("UNKNOWN" when it has none).
std::string pc_login_state(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

}  // namespace qiv_pc_mobile_runner
