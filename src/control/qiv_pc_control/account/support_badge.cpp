/*
 * Draws a red circle or pill badge with bold white centred text, and pins the badge's centre at
 * the top-right corner of an anchor widget, following the anchor as it moves or resizes.
 * badge_shapes computes the geometry, draw stores it and fixes the widget size, place_on hooks the
 * anchor's events, and paintEvent merges the shapes into one red outline.
 */
#include "qiv_pc_control/account/support_badge.hpp"

#include <QEvent>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "qiv_pc_control/event_hook.hpp"
#include "qiv_pc_control/theme.hpp"
#include "util/text.hpp"

namespace qiv_pc_control {

namespace {
const QColor kHeaderBackground("#0D1419");
}  // namespace

std::vector<BadgeShape> badge_shapes(int width, int height, int inset) {
  const double w = width, h = height, i = inset;
  // For example, width 40, height 20 and inset 1 give a rectangle from x 10 to 30 (y 1 to 19) and
  // end circles over x 1 to 19 and x 21 to 39.
  if (width == height) return {{BadgeShape::Oval, i, i, w - i, h - i}};
  const double radius = h / 2.0;
  return {{BadgeShape::Rectangle, radius, i, w - radius, h - i},
          {BadgeShape::Oval, i, i, h - i, h - i},
          {BadgeShape::Oval, w - h + i, i, w - i, h - i}};
}

int badge_inset(int dpi) {
  if (dpi <= 0) dpi = 96;
  // One pixel per 96 dpi, never below 1: 144 dpi gives 1.5, which rounds to 2 under half-to-even,
  // and 120 dpi gives 1.25, which becomes 1.
  return static_cast<int>(std::max(1LL, round_half_even(dpi / 96.0)));
}

SupportBadge::SupportBadge(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::PointingHandCursor);
  hide();
}

void SupportBadge::draw(const std::string& text, int width, int height, int inset) {
  text_ = text;
  inset_ = inset;
  shapes_ = badge_shapes(width, height, inset);
  setFixedSize(width, height);
  update();
}

void SupportBadge::place_on(QWidget* anchor) {
  // A new anchor replaces the old hook. The hook is parented to the badge, so it is also destroyed
  // with the badge.
  if (anchor != anchor_) {
    delete anchor_hook_;
    anchor_hook_ = nullptr;
    anchor_ = anchor;
    if (anchor_) {
      // The QPointer skips the callback once the badge is gone, and returning false lets the
      // anchor still receive its own events.
      QPointer<SupportBadge> self(this);
      auto* hook = new EventHook(anchor_, [self](QObject*, QEvent* e) {
        if (self && (e->type() == QEvent::Move || e->type() == QEvent::Resize)) self->follow_anchor();
        return false;
      });
      hook->setParent(this);
      anchor_hook_ = hook;
    }
  }
  follow_anchor();
  show();
  raise();
}

void SupportBadge::follow_anchor() {
  // Positions the badge only when the anchor shares its parent, because both geometries must be in
  // the same coordinates.
  if (!anchor_ || anchor_->parentWidget() != parentWidget()) return;
  const QPoint corner = anchor_->geometry().topRight() + QPoint(1, 0);
  move(corner.x() - width() / 2, corner.y() - height() / 2);
  raise();
}

void SupportBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The widget is marked opaque, so the corners outside the red outline are filled with the header
  // colour.
  p.fillRect(rect(), kHeaderBackground);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  QPainterPath red;
  for (const BadgeShape& s : shapes_) {
    const QRectF r(QPointF(s.x0, s.y0), QPointF(s.x1, s.y1));
    if (s.kind == BadgeShape::Oval) {
      red.addEllipse(r);
    } else {
      red.addRect(r);
    }
  }
  // simplified() merges the overlapping circles and rectangle into one outline before it is
  // filled.
  p.fillPath(red.simplified(), QColor(QString::fromUtf8(SUPPORT_BADGE_RED.data(), SUPPORT_BADGE_RED.size())));
  QFont font(QString::fromUtf8(UI_FONT.data(), UI_FONT.size()));
  QStringList families{font.family()};
  for (std::string_view f : UI_FONT_FALLBACKS) families << QString::fromUtf8(f.data(), f.size());
  font.setFamilies(families);
  font.setBold(true);
  font.setPointSize(font_size());
  p.setFont(font);
  p.setPen(QColor("#FFFFFF"));
  p.drawText(QRectF(0, 0, width(), height()), Qt::AlignCenter, QString::fromStdString(text_));
}

}  // namespace qiv_pc_control
