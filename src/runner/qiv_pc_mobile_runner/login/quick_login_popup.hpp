#pragma once
// The site's quick-login pop-up after a login, site navigation by exact text, and the
// check that the bound page shows the site.
#include <string>
#include <vector>

#include "qiv_pc_mobile_runner/page_eval.hpp"

namespace qiv_pc_mobile_runner {

// The strict test: the pop-up is really shown and its "否" is the real hit target.
// Never throws an ordinary error (any failure: false). Callers inside the runner reach
// it through runner_slots().pc_popup_visible.
bool pc_popup_visible(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

// Answers the pop-up with "否" only after the strict test held, then proves 0.5 s later
// that it is gone. Never throws an ordinary error.
bool pc_popup_no(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

// The engine's exact-text click, unchanged.
bool pc_click_nav(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const std::vector<std::string>& texts);

// Navigates to QIV_URL() and waits 2 s unless the page already shows an https address on
// the site host; a failure to read the address counts as not the site. The navigation
// command's errors reach the caller.
void ensure_qiv_page(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

}  // namespace qiv_pc_mobile_runner
