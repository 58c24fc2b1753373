#pragma once
// The window's half of the runner's app-window recovery exchange, on the GUI thread:
// takes a qualifying request of the supervised runner, starts the one probe worker,
// and turns its result into the answer (after embedding and committing the new window
// for a proven one). Each generation is answered at most once.
#include <exception>
#include <functional>

#include "util/json_file.hpp"

namespace qiv_pc_control {

class App;

// Once per embed-check pass. True while a worker runs or when one was just started.
// A waiting result is dropped ("STALE_OWNER") when the runner has ended, else
// finished; a finish that fails is answered "FAIL". A request is served only while
// the runner runs, when it is at most 60 s old by the wall clock (one dated in the
// future passes) and its generation is above the last one served. Throws only when a
// worker thread cannot be started.
bool process_app_window_recovery_request(App& app);

// Turns a worker's result into the answer. False, unanswered, when the request on
// disk now has another generation ("STALE_GENERATION"); a failed probe is answered as
// it is; a proven one is checked again, embedded without a marker write, its parent
// checked, committed through commit_verified_app_binding and answered "PASS" (true).
// Throws when a check of the proven result fails; the served generation is raised
// before any answer is written.
bool finish_app_window_recovery(App& app, const qiv::Json& result);

// The browser this window adopted has lost its app window (X destroyed it with the
// host of an earlier window): invokes the browser once more, proves one new site page
// and one new app window, embeds and commits them (generation 0). The checks before the
// probe run here and throw; the probe runs on a worker thread while the window keeps
// running, and the embedding follows on the GUI thread. `done` then gets the failure
// of the probe or the embedding, or none; it never runs when the window closed or went.
void recover_adopted_app_window(App& app, long long browser_pid, std::function<void(std::exception_ptr)> done);

}  // namespace qiv_pc_control
