#pragma once
// The test's own X client standing in for the control program's embedding: a host
// window of its own, and reparenting of another client's window into it and back to
// the root.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qiv::test {

class XHost {
 public:
  explicit XHost(const std::string& display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) throw std::runtime_error("cannot open X display " + display);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    host_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, host_, root_, 0, 0, 900, 700, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c_, host_);
    sync();
  }
  ~XHost() { xcb_disconnect(c_); }
  XHost(const XHost&) = delete;
  XHost& operator=(const XHost&) = delete;

  uint32_t host() const { return host_; }
  uint32_t root() const { return root_; }

  // Marks the host window as owned by this test process (_NET_WM_PID).
  void claim_host() {
    const char* name = "_NET_WM_PID";
    auto* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, host_, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::free(atom);
    sync();
  }
  void reparent(uint32_t window, uint32_t parent) {
    xcb_reparent_window(c_, window, parent, 0, 0);
    sync();
  }
  int width(uint32_t window) {
    auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
    const int w = g ? g->width : 0;
    std::free(g);
    return w;
  }
  void destroy_host() {
    xcb_destroy_window(c_, host_);
    sync();
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_connection_t* c_;
  uint32_t root_ = 0, host_ = 0;
};

}  // namespace qiv::test
