#pragma once
// A user at the screen of the packaged control program: the program's widget report
// (QIV_PC_WIDGET_REPORT) tells where its widgets are and what they read, the X test
// extension clicks and types there, and screenshots are kept and looked at.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_user.hpp"
#include "support/x11_windows.hpp"
#include "util/json_file.hpp"

namespace qiv::test {

// One widget as the program reported it.
struct ShownWidget {
  Json item;
  std::string window() const { return item.value("window", ""); }
  std::string cls() const { return item.value("class", ""); }
  std::string name() const { return item.value("name", ""); }
  std::string text() const { return item.value("text", ""); }
  bool enabled() const { return item.value("enabled", false); }
  unsigned long win_id() const { return item.value("win_id", 0ul); }
  int x() const { return item.value("x", 0); }
  int y() const { return item.value("y", 0); }
  int w() const { return item.value("w", 0); }
  int h() const { return item.value("h", 0); }
  // Where a click lands on it (the part its parents do not clip); none when hidden.
  std::optional<std::pair<int, int>> click_point() const;
};

using WidgetMatch = std::function<bool(const ShownWidget&)>;
WidgetMatch in_window(const std::string& window, const std::string& cls, const std::string& text_or_name);

class ScreenUser {
 public:
  ScreenUser(const std::string& display, std::filesystem::path report, std::filesystem::path screens);

  std::vector<ShownWidget> widgets() const;
  std::optional<ShownWidget> find(const WidgetMatch& match) const;
  // The first widget that matches and can be clicked, waited for up to `timeout`.
  std::optional<ShownWidget> wait_for(const WidgetMatch& match,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // Waits for the widget, moves the pointer onto it and clicks; false when it never
  // showed enabled.
  bool click(const WidgetMatch& match, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Clicks into the widget and types `text` there.
  bool type_into(const WidgetMatch& match, const std::string& text);
  // Picks `wanted` in a combo box through its pop-up list, with the keys a user would
  // press there. False when the item is not offered or was not taken.
  bool choose_in_combo(const std::string& window, const std::string& name, const std::string& wanted);
  FakeUser& keys() { return user_; }
  X11Session& x() { return x_; }

  // Saves the screen as <screens>/<name>.png and returns its path.
  std::filesystem::path screenshot(const std::string& name);

 private:
  FakeUser user_;
  X11Session x_;
  std::filesystem::path report_, screens_;
};

// What a screenshot shows in a rectangle: the share of its pixels that are exactly
// `rgb`, and how many distinct colours it has (a blank area has one).
struct AreaLook {
  double share = 0;
  std::size_t colours = 0;
};
AreaLook look_at(const std::filesystem::path& png, int x, int y, int w, int h, unsigned rgb);

// Waits up to `timeout` for `probe`, polling every 200 ms; its last answer.
bool wait_until(const std::function<bool()>& probe, std::chrono::milliseconds timeout);

}  // namespace qiv::test
