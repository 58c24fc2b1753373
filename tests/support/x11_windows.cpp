/*
 * Wraps one Xlib display connection for tests. The constructor opens the display after installing
 * a process-wide handler that ignores every X error, and the destructor closes it; every query
 * goes through that connection. find_window walks the whole window tree and matches titles
 * exactly, reading _NET_WM_NAME before WM_NAME, and wait_window polls it every 100 ms until a
 * deadline. window_info gives root-relative position, size and minimum size hints, and screenshot
 * copies the root window into a QImage one pixel at a time.
 */
#include "support/x11_windows.hpp"

// Qt first: the X11 headers define macros (Status, CursorShape) that Qt's do not survive.
#include <QImage>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qiv::test {

std::filesystem::path artifact_path(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(QIV_BINARY_DIR) / "test-artifacts";
  // create_directories does nothing when the folder already exists, so each call may create it.
  std::filesystem::create_directories(dir);
  return dir / name;
}

namespace {

// display_ is held as void*; this casts it back to the Xlib type.
Display* dpy(void* d) { return static_cast<Display*>(d); }

// Windows may go away between listing and reading them; such errors are ignored.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Prefers the UTF-8 _NET_WM_NAME property, reading up to 1024 four-byte units, and falls back to
// the legacy WM_NAME; a window with neither gets an empty title.
std::string window_title(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    std::string title(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    std::string title(name);
    XFree(name);
    return title;
  }
  return {};
}

// Pre-order depth-first walk: each child is appended before its own descendants. A window that
// vanished makes XQueryTree fail, and its subtree is then simply left out.
void collect(Display* d, Window w, std::vector<Window>& out) {
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root_return, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) {
    out.push_back(children[i]);
    collect(d, children[i], out);
  }
  if (children) XFree(children);
}

}  // namespace

X11Session::X11Session(const std::string& display) {
  XSetErrorHandler(ignore_x_errors);
  display_ = XOpenDisplay(display.c_str());
  if (!display_) throw std::runtime_error("cannot open display " + display);
}

X11Session::~X11Session() {
  if (display_) XCloseDisplay(dpy(display_));
}

std::optional<X11WindowInfo> X11Session::find_window(const std::string& title) {
  Display* d = dpy(display_);
  std::vector<Window> windows;
  collect(d, DefaultRootWindow(d), windows);
  for (Window w : windows) {
    // The first window in tree order with the exact title that is viewable wins; an unmapped
    // window with the same title is passed over and the search goes on.
    if (window_title(d, w) != title) continue;
    std::optional<X11WindowInfo> info = window_info(w);
    if (!info || !info->viewable) continue;
    info->title = title;
    return info;
  }
  return std::nullopt;
}

std::vector<X11WindowInfo> X11Session::top_level_windows() {
  Display* d = dpy(display_);
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  std::vector<X11WindowInfo> out;
  // Only direct children of the root are looked at, without descending; windows with an empty
  // title are dropped.
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    std::optional<X11WindowInfo> info = window_info(children[i]);
    if (!info || !info->viewable) continue;
    info->title = window_title(d, children[i]);
    if (!info->title.empty()) out.push_back(*info);
  }
  if (children) XFree(children);
  return out;
}

std::optional<X11WindowInfo> X11Session::window_info(unsigned long window) {
  Display* d = dpy(display_);
  const Window w = static_cast<Window>(window);
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, w, &attrs)) return std::nullopt;
  X11WindowInfo info;
  info.id = w;
  info.viewable = attrs.map_state == IsViewable;
  info.width = attrs.width;
  info.height = attrs.height;
  Window child;
  // Translating the origin (0,0) into root coordinates gives the window's position on the screen,
  // whatever its parent is.
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &info.x, &info.y, &child);
  XSizeHints hints;
  long supplied = 0;
  // Minimum sizes are copied only when the PMinSize flag is set, otherwise they stay 0.
  if (XGetWMNormalHints(d, w, &hints, &supplied) && (hints.flags & PMinSize)) {
    info.min_width = hints.min_width;
    info.min_height = hints.min_height;
  }
  return info;
}

std::optional<X11WindowInfo> X11Session::wait_window(const std::string& title, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A zero timeout never searches at all, because the start time already equals the deadline; a
  // 250 ms timeout searches at about 0, 100 and 200 ms.
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto w = find_window(title)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

void X11Session::request_close(unsigned long window) {
  Display* d = dpy(display_);
  // The event is zeroed first; format 32 means data.l holds longs, with the WM_DELETE_WINDOW atom
  // in l[0] and the timestamp in l[1].
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &ev);
  // Pushes the request to the server without waiting for the window to react.
  XFlush(d);
}

QImage X11Session::screenshot() {
  Display* d = dpy(display_);
  Window root = DefaultRootWindow(d);
  XWindowAttributes attrs;
  XGetWindowAttributes(d, root, &attrs);
  // Reads the whole root window; a failed read gives a null image, which save_screenshot treats as
  // failure.
  XImage* image = XGetImage(d, root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!image) return {};
  QImage out(attrs.width, attrs.height, QImage::Format_RGB32);
  for (int y = 0; y < attrs.height; ++y) {
    for (int x = 0; x < attrs.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      // Bits 16 to 23 are taken as red, 8 to 15 as green and 0 to 7 as blue: for example
      // 0x00FF8040 becomes red 255, green 128, blue 64.
      out.setPixel(x, y, qRgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    }
  }
  XDestroyImage(image);
  return out;
}

bool X11Session::save_screenshot(const std::string& png_path) {
  const QImage out = screenshot();
  // Short-circuits, so a null image is never saved.
  return !out.isNull() && out.save(QString::fromStdString(png_path), "PNG");
}

}  // namespace qiv::test
