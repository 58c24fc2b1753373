#pragma once
// The dedicated browser's app window inside the main window: taken over as a child of
// the browser host (checked for ownership before anything touches it), kept sized so
// that the page surface covers exactly the host, and shown only once that holds;
// until then the loading cover stands in the host. Everything runs on the GUI thread
// but the reveal's identity check.
#include <optional>

#include "platform/window_tree.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_control {

class App;

// The native window of `browser_host` (its X window on Linux); throws
// std::runtime_error when the host is gone, since a parent of 0 is the desktop.
long long browser_host_hwnd(App& app);

// The browser status line once the embedded window shows.
inline constexpr const char* BROWSER_STATUS_EMBEDDED = "Chrome手机模式：已嵌入程序";

void show_browser_loading(App& app);
void hide_browser_loading(App& app);

// The second placement of a sizing pass for a host client area of `width` x `height`:
// the frame and the browser's bar pushed outside the host. None when there is nothing
// to push (all zero) or a measure is implausible (below 0 or above 64).
std::optional<qiv::platform::WindowRect> compensated_placement(int width, int height,
                                                               const qiv::platform::FrameInsets& insets);

// Whether the window sits in `host` with its page surface on the host's client origin
// and of the host's client size, to the pixel.
bool chrome_client_aligned(long long hwnd, long long host);

// False for no handle or a window that does not exist. Otherwise the window must belong
// to chrome_pid and the browser pass validate_dedicated_browser, else it is refused
// untouched (std::runtime_error "拒绝嵌入不属于 V3 专用 Chrome 的窗口：…", or the
// ChromeIdentityError). Then: hidden, the cover shown, reparented into the host
// (std::runtime_error when the parent is not the host afterwards), chrome_hwnd set, the
// marker written with window and host when `commit_marker`, sized now and after 50
// and 300 ms, and the first reveal check after 330 ms. True. `proven`, an identity of
// the chrome_pid browser that the caller proved just before (off the GUI thread),
// stands for the validation.
bool embed_chrome_hwnd(App& app, std::optional<long long> hwnd, bool commit_marker = true,
                       const qiv::Json* proven = nullptr);

// One sizing pass: the window at the host's client size (shown only once revealed),
// then compensated for its frame. Forgets a window that no longer exists
// ("Chrome手机模式：等待重新嵌入"). Never throws: a failing step ends the pass.
void resize_embedded_chrome(App& app);

// Reveal check `attempt` (0 to 20, every 100 ms) for the window `expected`: shows it
// once its browser still validates (asked on a worker thread, the rest back on the GUI
// thread), it still belongs to it and it is aligned; after
// the last attempt the status says "Chrome手机模式：嵌入尺寸尚未稳定" and the window
// stays hidden. Does nothing once the window is closing or was replaced.
void reveal_embedded_chrome(App& app, long long expected, int attempt);

}  // namespace qiv_pc_control
