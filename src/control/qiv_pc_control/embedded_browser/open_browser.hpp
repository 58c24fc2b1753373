#pragma once
// The one entry that gets the dedicated browser into the main window: reuse the
// embedded window, adopt a verified browser or launch one, find its app window and
// embed it; after a launch, the first window/target binding is proven and recorded.
#include <functional>

#include "util/clock.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_control {

class App;

// GUI thread. First the status line, the "Chrome启动链" record and the runner's
// recovery flag (their failures reach the caller); then, guarded: true when the
// browser is verified and its window embedded (newly, or the embedding re-verified);
// false after 12 s without its window ("Chrome手机模式：Chrome已启动，但暂时未找到窗口")
// or after a failure, which sets "Chrome启动失败：<kind>: <message>" as status, writes
// the record and shows the error box "Chrome启动失败". While it waits for the window
// only pending repaints run: no timer, input or worker result.
bool open_mobile_browser(App& app, qiv::Clock& clock = qiv::default_clock());

// GUI thread; open_mobile_browser for a caller that must not block. When there is
// nothing to reuse or adopt (no embedded window, nothing on the DevTools port) the
// browser is started at once and its identity waited for on a worker thread while the
// window keeps running; the rest follows on the GUI thread. `done(result)` runs on the
// GUI thread (at once in the other cases), false after a failed launch as above. It
// never runs when the window closed meanwhile: the close ended the launched browser,
// and a window destroyed without a close has it ended here.
void open_mobile_browser_off_gui(App& app, std::function<void(bool)> done);

// Proves the single live site page of the launched browser and commits the window and
// target binding with generation 0 (app_mode_verified true); returns the marker
// written. Throws std::runtime_error "首次App窗口的QIV target无法唯一确定。" unless
// exactly one site page lives, and the identity errors of the checks.
qiv::Json commit_initial_app_binding(App& app, const qiv::Json& identity, long long hwnd);

}  // namespace qiv_pc_control
