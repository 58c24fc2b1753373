#pragma once
// Looking at a program's windows on an X display from a test: find a top-level
// window by its title, read its place, size and minimum size, ask it to close as a
// window manager would, and save a screenshot of the whole screen.
#include <QImage>
#include <QPoint>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qiv::test {

// Where a test leaves a file for people to look at (screenshots): <build>/test-artifacts/<name>.
std::filesystem::path artifact_path(const std::string& name);

struct X11WindowInfo {
  unsigned long id = 0;
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;
  int min_width = 0, min_height = 0;  // 0 when the window sets no minimum
  bool viewable = false;
};

class X11Session {
 public:
  explicit X11Session(const std::string& display);
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  // A viewable window whose title is exactly `title`, waited for up to `timeout`.
  std::optional<X11WindowInfo> wait_window(const std::string& title,
                                           std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));
  std::optional<X11WindowInfo> find_window(const std::string& title);
  // The viewable windows with a title that stand directly on the root window (the
  // top-level windows where no window manager runs), in stacking order.
  std::vector<X11WindowInfo> top_level_windows();
  // The window with this id (its place on the screen, size and whether it is
  // viewable; no title), or none when it does not exist.
  std::optional<X11WindowInfo> window_info(unsigned long window);
  // Sends WM_DELETE_WINDOW, the close request of a window manager.
  void request_close(unsigned long window);
  // The whole screen (a null image when it cannot be read).
  QImage screenshot();
  // Saves the whole screen as PNG; false when that failed.
  bool save_screenshot(const std::string& png_path);

 private:
  void* display_ = nullptr;
};

}  // namespace qiv::test
