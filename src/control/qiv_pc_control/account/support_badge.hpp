#pragma once
// The red unread badge of the header's "客服" button: a small painted widget (a
// circle for one character, else a pill) on the header's background, sized for the
// window's DPI and centred on the button's top-right corner above it.
#include <QWidget>
#include <string>
#include <vector>

namespace qiv_pc_control {

// One filled shape of the badge, in the badge's own pixels (corners x0,y0 - x1,y1).
struct BadgeShape {
  enum Kind { Oval, Rectangle } kind;
  double x0, y0, x1, y1;
  bool operator==(const BadgeShape&) const = default;
};
// The shapes of a badge of that size: one circle when width equals height, else the
// pill's rectangle and its two end circles.
std::vector<BadgeShape> badge_shapes(int width, int height, int inset);
// Inset of the shapes at a DPI: round(dpi / 96), halves to even, at least 1 (0 or
// less counts as 96).
int badge_inset(int dpi);

class SupportBadge : public QWidget {
 public:
  explicit SupportBadge(QWidget* parent);
  // Redraws the badge: its size, its text (font size 8 from 3 characters on, else 9)
  // and its inset.
  void draw(const std::string& text, int width, int height, int inset);
  // Centres the badge on the top-right corner of `anchor` (a sibling widget) and
  // raises it above its siblings; it follows the anchor when that moves or resizes.
  void place_on(QWidget* anchor);

  const std::string& text() const { return text_; }
  int font_size() const { return text_.size() >= 3 ? 8 : 9; }
  const std::vector<BadgeShape>& shapes() const { return shapes_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow_anchor();

  std::string text_;
  int inset_ = 1;
  std::vector<BadgeShape> shapes_;
  QWidget* anchor_ = nullptr;
  QObject* anchor_hook_ = nullptr;
};

}  // namespace qiv_pc_control
