// X11 window tree through xcb: every request reports its own error, so a window that
// closes between two questions only gives "none".
#include "platform/window_tree.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qiv::platform {
namespace {

// Owns one xcb reply and releases it with std::free when the scope ends; copying is deleted so
// each reply is freed once. A null reply (the request failed or the window vanished) tests false.
template <class T>
struct Reply {
  T* p = nullptr;
  explicit Reply(T* reply) : p(reply) {}
  ~Reply() { std::free(p); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Window ids are 32 bits on the wire; anything larger names no window.
bool as_window(WindowHandle handle, xcb_window_t& out) {
  // Handle 0 is refused as well, and a value such as 0x100000000 is refused rather than cut down
  // to 0 by the cast.
  if (handle == 0 || handle > 0xFFFFFFFFu) return false;
  out = static_cast<xcb_window_t>(handle);
  return true;
}

// Every round trip to the server holds mutex_, so requests and their replies from different
// threads are not interleaved on the shared connection.
class XcbWindowApi final : public WindowApi {
 public:
  XcbWindowApi() {
    int screen_number = 0;
    // A null display name makes xcb use $DISPLAY, and screen_number receives that display's
    // default screen.
    connection_ = xcb_connect(nullptr, &screen_number);
    if (!connection_ || xcb_connection_has_error(connection_)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Steps through the roots to the default screen; if there are fewer screens than that number,
    // rem reaches 0 and the constructor stops before root_ is set.
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return;
    root_ = it.data->root;
    // With only_if_exists set in intern(), an atom that no client has created yet comes back as
    // XCB_ATOM_NONE, so owner_pid() then answers 0 and has_wm_state() false.
    net_wm_pid_ = intern("_NET_WM_PID");
    wm_state_ = intern("WM_STATE");
  }
  ~XcbWindowApi() override {
    if (connection_) xcb_disconnect(connection_);
  }

  std::vector<WindowHandle> top_level_windows() override {
    std::vector<WindowHandle> out;
    if (!usable()) return out;
    // The root's children come in the server's stacking order, bottom first.
    for (xcb_window_t child : children(root_)) {
      // A window manager's frame stands for the client window it holds.
      xcb_window_t client = has_wm_state(child) ? child : find_client(child, 3);
      // When no managed window lies within three levels below a frame, the frame itself is
      // reported.
      out.push_back(client ? client : child);
    }
    return out;
  }

  std::string class_name(WindowHandle handle) override {
    xcb_window_t w;
    if (!usable() || !as_window(handle, w)) return "";
    // WM_CLASS: instance NUL class NUL.
    std::string value = property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
    const size_t nul = value.find('\0');
    if (nul == std::string::npos) return "";
    std::string cls = value.substr(nul + 1);
    const size_t end = cls.find('\0');
    if (end != std::string::npos) cls.erase(end);
    return cls;
  }

  uint32_t owner_pid(WindowHandle handle) override {
    xcb_window_t w;
    if (!usable() || !as_window(handle, w) || net_wm_pid_ == XCB_ATOM_NONE) return 0;
    std::string value = property(w, net_wm_pid_, XCB_ATOM_CARDINAL, 1);
    // _NET_WM_PID is one 32-bit CARDINAL; fewer than 4 bytes means it is absent. memcpy avoids an
    // unaligned read.
    if (value.size() < 4) return 0;
    uint32_t pid = 0;
    std::memcpy(&pid, value.data(), 4);
    return pid;
  }

  WindowHandle parent(WindowHandle handle) override {
    xcb_window_t w;
    if (!usable() || !as_window(handle, w)) return 0;
    // XCB_WINDOW_NONE here means the query failed, for example because the window closed
    // meanwhile.
    xcb_window_t p = tree_parent(w);
    if (p == XCB_WINDOW_NONE || p == root_) return 0;
    // A managed client inside a frame that sits on the root: a top-level window.
    if (tree_parent(p) == root_ && has_wm_state(w) && !has_wm_state(p)) return 0;
    return p;
  }

  bool visible(WindowHandle handle) override {
    xcb_window_t w;
    if (!usable() || !as_window(handle, w)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, w), nullptr));
    // VIEWABLE requires the window and all its ancestors to be mapped; an unmapped or vanished
    // window gives false.
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  int width(WindowHandle handle) override {
    xcb_window_t w;
    if (!usable() || !as_window(handle, w)) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    Reply<xcb_get_geometry_reply_t> r(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, w), nullptr));
    return r ? r->width : 0;
  }

  std::optional<WindowRect> geometry(WindowHandle handle) override {
    xcb_window_t w;
    if (!usable() || !as_window(handle, w)) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    Reply<xcb_get_geometry_reply_t> r(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, w), nullptr));
    if (!r) return std::nullopt;
    // x and y are relative to the window's parent, not to the screen.
    return WindowRect{r->x, r->y, r->width, r->height};
  }

  bool unmap(WindowHandle handle) override {
    xcb_window_t w;
    if (!usable() || !as_window(handle, w)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // The checked request lets checked() wait for the error synchronously instead of the error
    // arriving on the event queue.
    return checked(xcb_unmap_window_checked(connection_, w));
  }

  bool map(WindowHandle handle) override {
    xcb_window_t w;
    if (!usable() || !as_window(handle, w)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return checked(xcb_map_window_checked(connection_, w));
  }

  bool reparent(WindowHandle handle, WindowHandle new_parent, int x, int y) override {
    // p starts as root_, so a new_parent of 0 moves the window back onto the root.
    xcb_window_t w, p = root_;
    if (!usable() || !as_window(handle, w)) return false;
    if (new_parent != 0 && !as_window(new_parent, p)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // The protocol carries the new position as 16-bit values.
    return checked(xcb_reparent_window_checked(connection_, w, p, static_cast<int16_t>(x), static_cast<int16_t>(y)));
  }

  bool move_resize(WindowHandle handle, int x, int y, int width, int height) override {
    xcb_window_t w;
    // Zero or negative sizes are refused before any request is sent.
    if (!usable() || !as_window(handle, w) || width < 1 || height < 1) return false;
    // xcb expects the values in the order of the mask bits: X, Y, WIDTH, HEIGHT.
    const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(width),
                               static_cast<uint32_t>(height)};
    std::lock_guard<std::mutex> lock(mutex_);
    return checked(xcb_configure_window_checked(
        connection_, w,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values));
  }

 private:
  // Waits for the request's outcome (the caller holds the mutex).
  bool checked(xcb_void_cookie_t cookie) {
    // Flushes the connection and blocks until the server has handled the request; the returned
    // error is the caller's to free.
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    if (!error) return true;
    std::free(error);
    return false;
  }

  // Checks the connection's error state at every call, so a connection lost later also makes the
  // object unusable.
  bool usable() const { return connection_ && root_ != XCB_WINDOW_NONE && !xcb_connection_has_error(connection_); }

  xcb_atom_t intern(const char* name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  // The property's bytes (at most `longs` 32-bit units); "" when absent, of another
  // type, or the window does not exist.
  std::string property(xcb_window_t w, xcb_atom_t atom, xcb_atom_t type, uint32_t longs) {
    std::lock_guard<std::mutex> lock(mutex_);
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, w, atom, type, 0, longs), nullptr));
    // A property of another type comes back carrying its actual type and no data, and that case
    // gives "".
    if (!r || r->type != type) return "";
    const int len = xcb_get_property_value_length(r.p);
    if (len <= 0) return "";
    return std::string(static_cast<const char*>(xcb_get_property_value(r.p)), static_cast<size_t>(len));
  }

  bool has_wm_state(xcb_window_t w) {
    if (wm_state_ == XCB_ATOM_NONE) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, w, wm_state_, XCB_ATOM_ANY, 0, 0), nullptr));
    return r && r->type != XCB_ATOM_NONE;
  }

  xcb_window_t tree_parent(xcb_window_t w) {
    std::lock_guard<std::mutex> lock(mutex_);
    Reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, w), nullptr));
    return r ? r->parent : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
  }

  std::vector<xcb_window_t> children(xcb_window_t w) {
    std::lock_guard<std::mutex> lock(mutex_);
    Reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, w), nullptr));
    if (!r) return {};
    const xcb_window_t* list = xcb_query_tree_children(r.p);
    // The ids are copied into the vector before the reply is freed.
    return std::vector<xcb_window_t>(list, list + xcb_query_tree_children_length(r.p));
  }

  // The first window below `w` (depth first, at most `depth` levels) that a window
  // manager manages; 0 when none.
  xcb_window_t find_client(xcb_window_t w, int depth) {
    if (depth <= 0) return 0;
    for (xcb_window_t child : children(w)) {
      // Each child is tested before its subtree is searched, so a managed window found earlier in
      // child order wins over deeper ones.
      if (has_wm_state(child)) return child;
      if (xcb_window_t found = find_client(child, depth - 1)) return found;
    }
    return 0;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_atom_t net_wm_pid_ = XCB_ATOM_NONE;
  // Interned once in the constructor and read without the lock afterwards.
  xcb_atom_t wm_state_ = XCB_ATOM_NONE;
  std::mutex mutex_;
};

}  // namespace

// Each call opens a new server connection of its own.
std::shared_ptr<WindowApi> make_window_api() { return std::make_shared<XcbWindowApi>(); }

}  // namespace qiv::platform
