#pragma once
// Finds the site's username input, password input and login button on the bound page
// through the pierced DOM (shadow roots and frame documents included) and, where the
// DOM gives no answer, the accessibility tree. Reads markup attributes, geometry and
// document order only, never a field's value; raises no ordinary error.
#include "qiv_pc_mobile_runner/login/dom_probes.hpp"

namespace qiv_pc_mobile_runner {

// PCDeepLoginControls, keys in this order: state ("VISIBLE", "NOT_VISIBLE" or
// "UNKNOWN"), error (only with "UNKNOWN": kind name, ": ", first 160 characters of the
// message), username, password, login_button (a control map or null),
// visible_input_count, ax_candidate_count. A DOM input control is {backend, order, type,
// id, name, placeholder, autocomplete, box}, a DOM clickable {backend, order, tag, text,
// box}, an accessibility control {backend, role, name, desc, box}.
qiv::Json _pc_deep_login_controls(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

}  // namespace qiv_pc_mobile_runner
