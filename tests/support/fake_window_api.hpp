#pragma once
// A window facility whose windows a test lays out; installed through the module's
// provider slot for the life of the object.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_tree.hpp"
#include "qiv_pc_chrome_identity/app_window.hpp"

namespace qiv::test {

class FakeWindowApi : public platform::WindowApi {
 public:
  struct Window {
    // A default Window carries the browser window class, so a plain entry is seen as a browser
    // window.
    std::string cls = std::string(platform::BROWSER_WINDOW_CLASS);
    uint32_t pid = 0;
    platform::WindowHandle parent = 0;
    bool visible = true;
    int width = 560;
    int x = 0, y = 0, height = 900;
    platform::FrameInsets insets{};
  };
  // Returned as it stands by top_level_windows, in insertion order; reparent moves entries in and
  // out of it.
  std::vector<platform::WindowHandle> order;  // the top-level windows
  std::map<platform::WindowHandle, Window> windows;
  // Counts every call of find: a query that finds its window calls find twice (class_name on a
  // known handle adds 2, on an unknown one 1).
  int queries = 0;

  // Adding a handle that is already there replaces its info but appends it to order a second time.
  void add_top(platform::WindowHandle w, Window info) {
    order.push_back(w);
    windows[w] = info;
  }
  std::vector<platform::WindowHandle> top_level_windows() override { return order; }
  std::string class_name(platform::WindowHandle w) override { return find(w) ? find(w)->cls : ""; }
  uint32_t owner_pid(platform::WindowHandle w) override { return find(w) ? find(w)->pid : 0; }
  platform::WindowHandle parent(platform::WindowHandle w) override { return find(w) ? find(w)->parent : 0; }
  bool visible(platform::WindowHandle w) override { return find(w) && find(w)->visible; }
  int width(platform::WindowHandle w) override { return find(w) ? find(w)->width : 0; }
  std::optional<platform::WindowRect> geometry(platform::WindowHandle w) override {
    const Window* x = find(w);
    if (!x) return std::nullopt;
    return platform::WindowRect{x->x, x->y, x->width, x->height};
  }
  platform::FrameInsets frame_insets(platform::WindowHandle w) override {
    const Window* x = find(w);
    return x ? x->insets : platform::FrameInsets{};
  }
  bool unmap(platform::WindowHandle w) override { return change(w, [](Window& x) { x.visible = false; }); }
  bool map(platform::WindowHandle w) override { return change(w, [](Window& x) { x.visible = true; }); }
  // The window leaves order, and it is put back only at the end when the new parent is 0, so
  // making a window top-level again moves it last.
  bool reparent(platform::WindowHandle w, platform::WindowHandle p, int x, int y) override {
    if (!find(w)) return false;
    std::erase(order, w);
    if (p == 0) order.push_back(w);
    return change(w, [&](Window& win) {
      win.parent = p;
      win.x = x;
      win.y = y;
    });
  }
  bool move_resize(platform::WindowHandle w, int x, int y, int width, int height) override {
    return change(w, [&](Window& win) {
      win.x = x;
      win.y = y;
      win.width = width;
      win.height = height;
    });
  }

 private:
  template <class F>
  bool change(platform::WindowHandle w, F f) {
    auto it = windows.find(w);
    if (it == windows.end()) return false;
    f(it->second);
    return true;
  }
  const Window* find(platform::WindowHandle w) {
    ++queries;
    auto it = windows.find(w);
    return it == windows.end() ? nullptr : &it->second;
  }
};

// Installs a fresh fake for the object's life.
class ScopedFakeWindows {
 public:
  // fake_ is declared before hook_, so it is already made when the lambda copies the shared
  // pointer.
  ScopedFakeWindows() : hook_(qiv_pc_chrome_identity::native_window_api_slot(), [f = fake_] { return f; }) {}
  FakeWindowApi& operator*() { return *fake_; }
  FakeWindowApi* operator->() { return fake_.get(); }

 private:
  std::shared_ptr<FakeWindowApi> fake_ = std::make_shared<FakeWindowApi>();
  ScopedHook<qiv_pc_chrome_identity::WindowApiPtr()> hook_;
};

}  // namespace qiv::test
