#pragma once
// The one entry that gets the dedicated browser into the main window: reuse the
// embedded window, adopt a verified browser or launch one, find its app window and
// embed it; after a launch, the first window/target binding is proven and recorded.
#include <functional>

#include "util/json_file.hpp"

namespace qiv_pc_control {

class App;

// GUI thread, and never waits there. First the status line, the "Chrome启动链" record
// and the runner's recovery flag (their failures reach the caller, after `done(false)`);
// then, guarded, the open goes on while the window keeps running: reuse the embedded
// window (its identity proven again on a worker thread), adopt a verified browser or
// start one (its identity is waited for and proven on a worker thread, and the first
// binding of a new launch is proven and committed on one), re-invoke an adopted
// browser whose window is gone (its probe on a worker thread), and look for the app
// window every 250 ms on the window's timers.
// `done(result)` runs on the GUI thread, never within this call:
// true when the browser is verified and its window embedded (newly, or the embedding
// re-verified); false after 12 s without its window ("Chrome手机模式：Chrome已启动，但暂时
// 未找到窗口") or after a failure, which sets "Chrome启动失败：<kind>: <message>" as status,
// writes the record and shows the error box "Chrome启动失败". A call while an open is
// under way starts nothing: it joins that open and gets its answer. `done` may be empty.
// It never runs when the window closed meanwhile: the close ended the launched browser,
// and a window destroyed without a close has it ended here.
void open_mobile_browser_off_gui(App& app, std::function<void(bool)> done);

// Any thread, no window state: proves the single live site page of the launched
// browser and commits the window `hwnd` embedded in `host_hwnd` and the target binding
// with generation 0 (app_mode_verified true); returns the marker written. Throws
// std::runtime_error "首次App窗口的QIV target无法唯一确定。" unless exactly one site
// page lives, and the identity errors of the checks.
qiv::Json commit_initial_app_binding(const qiv::Json& identity, long long hwnd, long long host_hwnd);

}  // namespace qiv_pc_control
