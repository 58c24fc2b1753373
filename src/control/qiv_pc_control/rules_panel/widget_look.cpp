/*
 * Builds Qt style sheets for the rules side's labels, buttons and text boxes, and keeps each
 * widget's colours, font and padding as dynamic properties such as qivForeground and qivFontPt.
 * Those properties are the shared state: style_text_box stores them and apply_text_box_sheet
 * rebuilds the sheet from them, so set_text_foreground can change one colour, and the getters read
 * back what was set. The frame helpers create widgets with a grid layout already installed, which
 * grid_of later casts back.
 */
#include "qiv_pc_control/rules_panel/widget_look.hpp"

#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVariant>
#include <QWidget>

#include "qiv_pc_control/theme.hpp"

namespace qiv_pc_control {

namespace {

std::string font_rule(FontSpec font) {
  // For {9, true} this gives "font-size: 9pt; font-weight: bold;".
  return "font-size: " + std::to_string(font.points) + "pt; font-weight: " + (font.bold ? "bold" : "normal") + ";";
}

std::string padding_rule(int padx, int pady) {
  // Style sheet padding puts the vertical value first: padx 7 with pady 4 gives "padding: 4px
  // 7px;".
  return "padding: " + std::to_string(pady) + "px " + std::to_string(padx) + "px;";
}

std::string property_text(const QWidget* widget, const char* name) {
  // A null widget and a property that was never set both give an empty string.
  return widget ? widget->property(name).toString().toStdString() : std::string();
}

void apply_text_box_sheet(QWidget* box) {
  const std::string fg = property_text(box, "qivForeground");
  configure_dark_text_widget(box, fg);
  const FontSpec font{box->property("qivFontPt").toInt(), box->property("qivBold").toBool()};
  // The font and padding are appended after whatever sheet configure_dark_text_widget left on the
  // box.
  box->setStyleSheet(box->styleSheet() + qs(" " + font_rule(font) + " " +
                                            padding_rule(box->property("qivPadx").toInt(),
                                                         box->property("qivPady").toInt())));
}

}  // namespace

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
std::string to_std(const QString& text) { return text.toStdString(); }

void style_label(QLabel* label, std::string_view background, std::string_view foreground, FontSpec font, int padx,
                 int pady) {
  label->setProperty("qivBackground", qs(background));
  label->setProperty("qivForeground", qs(foreground));
  label->setStyleSheet(qs("QLabel { background-color: " + std::string(background) + "; color: " +
                          std::string(foreground) + "; " + font_rule(font) + " " + padding_rule(padx, pady) + " }"));
}

void style_button(QPushButton* button, const ButtonLook& look) {
  // The border colour is UI_GOLD_BORDER, whatever the button's own colours are.
  const std::string border =
      look.solid_border ? "1px solid " + std::string(UI_GOLD_BORDER) : std::string("none");
  const std::string base = "background-color: " + std::string(look.background) + "; color: " +
                           std::string(look.foreground) + "; border: " + border + "; " + font_rule(look.font) + " " +
                           padding_rule(look.padx, look.pady);
  const std::string active =
      "background-color: " + std::string(look.active_background) + "; color: " + std::string(look.active_foreground) + ";";
  button->setStyleSheet(qs("QPushButton { " + base + " } QPushButton:hover, QPushButton:pressed { " + active + " }"));
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::TabFocus);
}

void style_text_box(QWidget* box, std::string_view foreground, FontSpec font, int padx, int pady) {
  box->setProperty("qivForeground", qs(foreground));
  box->setProperty("qivFontPt", font.points);
  box->setProperty("qivBold", font.bold);
  box->setProperty("qivPadx", padx);
  box->setProperty("qivPady", pady);
  apply_text_box_sheet(box);
}

void set_text_foreground(QWidget* box, std::string_view foreground) {
  // An unchanged colour returns early and leaves the sheet alone.
  if (property_text(box, "qivForeground") == foreground) return;
  box->setProperty("qivForeground", qs(foreground));
  apply_text_box_sheet(box);
}

std::string text_foreground(const QWidget* box) { return property_text(box, "qivForeground"); }
std::string label_background(const QWidget* label) { return property_text(label, "qivBackground"); }
std::string label_foreground(const QWidget* label) { return property_text(label, "qivForeground"); }

QGroupBox* labelled_frame(const QString& title, QWidget* parent, int padx, int pady) {
  auto* box = new QGroupBox(title, parent);
  auto* grid = new QGridLayout(box);
  // The top margin is 6 px larger than the bottom margin: pady 4 gives 10 above and 4 below.
  grid->setContentsMargins(padx, pady + 6, padx, pady);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(0);
  return box;
}

QWidget* panel_frame(QWidget* parent) {
  auto* frame = new QWidget(parent);
  set_style(frame, "Panel.TFrame");
  auto* grid = new QGridLayout(frame);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(0);
  return frame;
}

// An unchecked cast: the layout must be a QGridLayout, as labelled_frame and panel_frame install.
QGridLayout* grid_of(QWidget* widget) { return static_cast<QGridLayout*>(widget->layout()); }

int height_for_lines(QWidget* box, int lines, int pady) {
  // Polishing first applies the style sheet's font, so the metrics measure the font the box will
  // actually show.
  box->ensurePolished();
  const QFontMetrics metrics(box->font());
  // The lines, plus padding on both sides, a 1 px frame on both sides and 4 px more: 3 lines at
  // spacing 16 with pady 4 give 48 + 8 + 2 + 4 = 62.
  return lines * metrics.lineSpacing() + 2 * pady + 2 * 1 + 4;
}

QLabel* plain_label(const std::string& text, QWidget* parent, std::string_view background, std::string_view foreground,
                    FontSpec font, int padx, int pady) {
  auto* label = new QLabel(qs(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  style_label(label, background, foreground, font, padx, pady);
  return label;
}

QFrame* bordered_frame(QWidget* parent, std::string_view background, int padx, int pady, const char* name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  // The #name selector limits the border to this frame. QLabel derives from QFrame, so a bare
  // QFrame rule would also frame child labels.
  frame->setStyleSheet(qs("QFrame#" + std::string(name) + " { background-color: " + std::string(background) +
                          "; border: 1px solid " + std::string(UI_GOLD_BORDER) + "; }"));
  auto* grid = new QGridLayout(frame);
  grid->setContentsMargins(padx + 1, pady + 1, padx + 1, pady + 1);
  grid->setSpacing(0);
  return frame;
}

std::pair<int, int> centred_window_position(int rx, int ry, int rw, int rh, int w, int h, const WorkArea& a) {
  rw = std::max(1, rw);
  rh = std::max(1, rh);
  int x = rx + std::max(0, (rw - w) / 2);
  int y = ry + std::max(0, (rh - h) / 2);
  // Example: rx 100, rw 800 and w 400 give x = 300, and a work area from 0 to 1920 keeps 300. A
  // window wider than the client area adds 0, and a work area narrower than w puts x at its left
  // edge.
  x = std::min(std::max(x, a.left), std::max(a.left, a.right - w));
  y = std::min(std::max(y, a.top), std::max(a.top, a.bottom - h));
  return {x, y};
}

}  // namespace qiv_pc_control
