#pragma once
// What the window system says about top-level windows: the order in which it lists
// them, a window's class, owning process, parent and visibility. A window handle is a
// whole number; 0 is none. Every question about a window that is closed or unknown
// answers 0, "" or false; nothing here ends the program on such a window.
//
// Windows: EnumWindows, GetClassNameW (256 characters), GetWindowThreadProcessId,
// GetParent and IsWindowVisible; the browser's windows have the class
// "Chrome_WidgetWin_1".
// Linux (X11 through xcb, which reports errors per request): the top-level windows are
// the root's children (a window manager's frame stands for the client it holds), the
// class is the class part of WM_CLASS, the owner is _NET_WM_PID, the parent is the
// tree parent with the root and a window manager's frame counting as none, and a
// window is visible when it is viewable. The instance part of WM_CLASS names the app's
// host and says nothing about who owns the window. Titles are never read.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiv::platform {

// The class of the browser's top-level windows, and the switch that the launch of the
// dedicated browser passes so that its windows carry it (Chromium on Linux otherwise
// names its app windows "Chromium-browser", measured with Chromium 156; Chrome on
// Windows needs no switch). The browser's unmapped 10x10 client leader carries the
// same class, so a listing of app windows also asks for a width above
// BROWSER_APP_WINDOW_MIN_WIDTH.
#ifdef _WIN32
inline constexpr std::string_view BROWSER_WINDOW_CLASS = "Chrome_WidgetWin_1";
inline constexpr std::string_view BROWSER_WINDOW_CLASS_SWITCH = "";
#else
inline constexpr std::string_view BROWSER_WINDOW_CLASS = "Chromium";
inline constexpr std::string_view BROWSER_WINDOW_CLASS_SWITCH = "--class=Chromium";
#endif

inline constexpr int BROWSER_APP_WINDOW_MIN_WIDTH = 50;

using WindowHandle = uint64_t;

// A window's place inside its parent's client area and its size, in pixels.
struct WindowRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowRect&) const = default;
};

// How far a window's own frame and the browser's bar above its page reach past the
// page surface, in pixels: the parts an embedding pushes outside the host.
struct FrameInsets {
  int left = 0, top = 0, right = 0, bottom = 0, content_top = 0;
  bool operator==(const FrameInsets&) const = default;
};

class WindowApi {
 public:
  virtual ~WindowApi() = default;
  // The desktop's top-level windows in the system's order; empty without a display.
  virtual std::vector<WindowHandle> top_level_windows() = 0;
  // The window's class name; "" when it has none or does not exist.
  virtual std::string class_name(WindowHandle window) = 0;
  // Id of the owning process; 0 when not known or the window does not exist.
  virtual uint32_t owner_pid(WindowHandle window) = 0;
  // The parent window; 0 for a top-level window and a window that does not exist.
  virtual WindowHandle parent(WindowHandle window) = 0;
  virtual bool visible(WindowHandle window) = 0;
  // The window's width in pixels; 0 when it does not exist.
  virtual int width(WindowHandle window) = 0;
  // Place in the parent and size of the window's client area; none when the window
  // does not exist (this is also the existence test, IsWindow on Windows). Windows:
  // GetClientRect, and ClientToScreen against the parent's client origin.
  virtual std::optional<WindowRect> geometry(WindowHandle window) = 0;
  // Windows measures the frame (GetWindowRect against the client origin) and the top
  // of the largest visible "Chrome_RenderWidgetHostHWND" child below the client top.
  // An X11 window is its own client area and the browser draws no bar of its own in
  // app mode: nothing to measure there.
  virtual FrameInsets frame_insets(WindowHandle) { return {}; }

  // Changes, each answering false when the window does not exist or the system
  // refused. Windows: ShowWindow(SW_HIDE / SW_SHOWNOACTIVATE), SetParent and
  // SetWindowPos; a parent of 0 is the desktop. X11: unmap, map, reparent (0 is the
  // root) and configure, each followed by a round trip so that the change is done
  // when the call returns.
  virtual bool unmap(WindowHandle window) = 0;
  virtual bool map(WindowHandle window) = 0;
  virtual bool reparent(WindowHandle window, WindowHandle new_parent, int x, int y) = 0;
  virtual bool move_resize(WindowHandle window, int x, int y, int width, int height) = 0;
};

// The system's implementation, on the default display ($DISPLAY on Linux). Without a
// display every answer is "none".
std::shared_ptr<WindowApi> make_window_api();

}  // namespace qiv::platform
