#pragma once
// The periodic check of the embedded window (every 1500 ms on the GUI thread): it
// drives the window's half of the recovery exchange, then, when the embedded window
// is gone or no longer the browser's, validates the browser again on a worker thread
// (one validation at a time) and, back on the GUI thread, embeds the app window that
// the identity marker vouches for (app_mode_verified exactly true), unless a window
// was embedded meanwhile. A bare window (no event loop) validates in the pass itself.

namespace qiv_pc_control {

class App;

// One pass. Never throws: an error of the exchange is reported and the pass goes on;
// a failed validation is recorded once per distinct failure ("Chrome身份验证") and
// shown in the status line when its answer comes.
void periodic_embed_check(App& app);

}  // namespace qiv_pc_control
