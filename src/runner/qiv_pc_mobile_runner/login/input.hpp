#pragma once
// Trusted input on the bound site page, sent through the DevTools Protocol the way a
// user would act: focus an element, clear the focused field with the keyboard, click at
// a point with the mouse, press Enter. A filled field is checked only by the length of
// its value, computed inside the page, so the value itself never reaches the runner.
#include <string>

#include "qiv_pc_mobile_runner/login/dom_probes.hpp"

namespace qiv_pc_mobile_runner {

// DOM.focus on the element (6 s). Every error reaches the caller.
void _pc_focus_backend(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const qiv::Json& backend);

// Ctrl+A down/up, Backspace down/up on the focused element (5 s each, no pause). An
// error stops the sequence and reaches the caller; what was sent stays sent.
void _pc_clear_focused(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

// The number of characters in the element's value; 0 on any error.
long long _pc_backend_value_length(qiv::platform::WebSocket& ws, PendingEventQueue* pending,
                                   const qiv::Json& backend);

// Mouse move, left press and left release at the box's centre (5 s each). `box` is a
// ControlBox map; one without a numeric x or y throws before anything is sent.
void _pc_click_box(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const qiv::Json& box);
void _pc_click_box(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const ControlBox& box);

// Enter down, Enter up on the focused element (5 s each).
void _pc_press_enter(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

// The page's title, trimmed; "" on any error.
std::string _pc_page_title(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

}  // namespace qiv_pc_mobile_runner
