/*
 * Drives the program's widgets from outside. Each query re-reads the JSON widget report from disk
 * and matches widgets with caller-supplied predicates. FakeUser then sends pointer and key events
 * to the matches, and X11Session saves screenshots that look_at measures. wait_until is the shared
 * polling loop, so every poll of wait_for, click and choose_in_combo sees fresh report contents.
 */
#include "support/screen_user.hpp"

#include <QColor>
#include <QImage>
#include <set>
#include <thread>

#include "support/temp_dir.hpp"
#include "util/json_bounded.hpp"

namespace qiv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Centre of the "seen" rectangle [x, y, w, h]; e.g. [10, 20, 100, 30] gives (60, 35). A missing or
// malformed entry, or a side under 2 pixels, gives no point, and wait_for then treats the widget
// as not clickable.
std::optional<std::pair<int, int>> ShownWidget::click_point() const {
  const Json seen = item.value("seen", Json());
  if (!seen.is_array() || seen.size() != 4) return std::nullopt;
  const int w = seen[2].get<int>(), h = seen[3].get<int>();
  if (w < 2 || h < 2) return std::nullopt;
  return std::pair{seen[0].get<int>() + w / 2, seen[1].get<int>() + h / 2};
}

WidgetMatch in_window(const std::string& window, const std::string& cls, const std::string& text_or_name) {
  return [=](const ShownWidget& w) {
    return w.window() == window && w.cls() == cls && (w.text() == text_or_name || w.name() == text_or_name);
  };
}

// The probe runs once more after the deadline, so even a zero timeout probes once.
bool wait_until(const std::function<bool()>& probe, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (probe()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return probe();
}

ScreenUser::ScreenUser(const std::string& display, fs::path report, fs::path screens)
    : user_(display), x_(display), report_(std::move(report)), screens_(std::move(screens)) {
  fs::create_directories(screens_);
}

// A report that cannot be read or parsed, or that lacks a "widgets" array, gives an empty list
// rather than an error, so polling callers simply see no widgets.
std::vector<ShownWidget> ScreenUser::widgets() const {
  std::vector<ShownWidget> out;
  std::string text;
  try {
    text = read_all(report_);
  } catch (...) {
    return out;
  }
  const auto doc = json::parse_bounded(text);
  if (!doc || !doc->is_object() || !(*doc)["widgets"].is_array()) return out;
  for (const Json& item : (*doc)["widgets"]) out.push_back({item});
  return out;
}

std::optional<ShownWidget> ScreenUser::find(const WidgetMatch& match) const {
  for (const ShownWidget& w : widgets())
    if (match(w)) return w;
  return std::nullopt;
}

std::optional<ShownWidget> ScreenUser::wait_for(const WidgetMatch& match, std::chrono::milliseconds timeout) const {
  std::optional<ShownWidget> found;
  wait_until(
      [&] {
        // Only enabled widgets with a click point count, so a widget that is listed but disabled
        // or hidden keeps the wait going.
        found = find([&](const ShownWidget& w) { return match(w) && w.enabled() && w.click_point(); });
        return found.has_value();
      },
      timeout);
  return found;
}

bool ScreenUser::click(const WidgetMatch& match, std::chrono::milliseconds timeout) {
  const auto widget = wait_for(match, timeout);
  if (!widget) return false;
  const auto [px, py] = *widget->click_point();
  user_.move_to(px, py);
  std::this_thread::sleep_for(150ms);
  user_.click(1);
  // These pauses let the pointer move and the click reach the program before the next step reads
  // the report.
  std::this_thread::sleep_for(300ms);
  return true;
}

bool ScreenUser::type_into(const WidgetMatch& match, const std::string& text) {
  if (!click(match)) return false;
  return user_.type(text);
}

bool ScreenUser::choose_in_combo(const std::string& window, const std::string& name, const std::string& wanted) {
  auto is_combo = [&](const ShownWidget& w) { return w.window() == window && w.name() == name; };
  const auto combo = wait_for(is_combo);
  if (!combo) return false;
  const Json items = combo->item.value("items", Json::array());
  int target = -1;
  // The first item containing `wanted` as a substring wins; e.g. items ["Alpha", "Beta"] with
  // wanted "et" give target 1, which is one Down press after Home.
  for (int i = 0; i < static_cast<int>(items.size()) && target < 0; ++i)
    if (items[i].get<std::string>().find(wanted) != std::string::npos) target = i;
  if (target < 0) return false;
  // The arrow at the right end opens the list, also on an editable combo box.
  user_.move_to(combo->x() + combo->w() - 8, combo->y() + combo->h() / 2);
  std::this_thread::sleep_for(150ms);
  user_.click(1);
  // The open list appears in the report as a widget of class QComboBoxPrivateContainer, and its
  // disappearance after Return counts as the choice being taken.
  auto popup_open = [&] { return find([](const ShownWidget& w) { return w.cls() == "QComboBoxPrivateContainer"; }).has_value(); };
  if (!wait_until(popup_open, 5s)) return false;
  std::this_thread::sleep_for(300ms);
  // Home goes to the list's first item whatever was current, then down to the wanted one.
  user_.key("Home");
  std::this_thread::sleep_for(80ms);
  for (int i = 0; i < target; ++i) {
    user_.key("Down");
    std::this_thread::sleep_for(80ms);
  }
  user_.key("Return");
  return wait_until([&] { return !popup_open(); }, 5s);
}

fs::path ScreenUser::screenshot(const std::string& name) {
  const fs::path png = screens_ / (name + ".png");
  x_.save_screenshot(png.string());
  return png;
}

AreaLook look_at(const fs::path& png, int x, int y, int w, int h, unsigned rgb) {
  AreaLook look;
  QImage image;
  if (!image.load(QString::fromStdString(png.string()))) return look;
  // Only the part of the rectangle inside the image is measured; a file that cannot be loaded, or
  // an area wholly outside the image, leaves both values zero.
  const QRect area = QRect(x, y, w, h).intersected(image.rect());
  if (area.isEmpty()) return look;
  std::set<QRgb> colours;
  std::size_t same = 0;
  for (int row = area.top(); row <= area.bottom(); ++row)
    for (int col = area.left(); col <= area.right(); ++col) {
      // The alpha byte is masked off so `rgb` is compared as 0xRRGGBB; a 10 by 10 area with 25
      // matching pixels gives share 0.25.
      const QRgb px = image.pixel(col, row) & 0xFFFFFF;
      colours.insert(px);
      same += px == rgb;
    }
  look.colours = colours.size();
  look.share = static_cast<double>(same) / (static_cast<double>(area.width()) * area.height());
  return look;
}

}  // namespace qiv::test
