#pragma once
// The look of the rules side's own widgets on top of the shared theme: the colours,
// fonts and inner padding of its labels, buttons and text boxes, the labelled frames,
// and the foreground a text box was given last (what the placeholder logic reads).
#include <QGridLayout>
#include <QString>
#include <string>
#include <string_view>

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace qiv_pc_control {

struct WorkArea;

QString qs(std::string_view text);
std::string to_std(const QString& text);

struct FontSpec {
  int points = 9;
  bool bold = false;
};

// Background, foreground, font and padding of a label.
void style_label(QLabel* label, std::string_view background, std::string_view foreground, FontSpec font, int padx = 0,
                 int pady = 0);

struct ButtonLook {
  std::string_view background, foreground, active_background, active_foreground;
  bool solid_border = false;  // a 1-pixel border in the foreground colour's frame colour
  int padx = 6, pady = 4;
  FontSpec font{9, true};
};
void style_button(QPushButton* button, const ButtonLook& look);

// The dark look of a text or list box with its foreground, font and padding; the
// foreground is remembered (text_foreground).
void style_text_box(QWidget* box, std::string_view foreground, FontSpec font, int padx, int pady);
// Changes only the foreground of a box styled by style_text_box.
void set_text_foreground(QWidget* box, std::string_view foreground);
std::string text_foreground(const QWidget* box);
// The colours a label was given last (style_label).
std::string label_background(const QWidget* label);
std::string label_foreground(const QWidget* label);

// A themed labelled frame with a grid inside (padding: left/right padx, top/bottom pady).
QGroupBox* labelled_frame(const QString& title, QWidget* parent, int padx, int pady);
// A plain frame in the "Panel.TFrame" style with a grid inside and no margins.
QWidget* panel_frame(QWidget* parent);
// The grid of a widget made by labelled_frame or panel_frame.
QGridLayout* grid_of(QWidget* widget);
// A plain-text label, left-aligned, in the given look.
QLabel* plain_label(const std::string& text, QWidget* parent, std::string_view background, std::string_view foreground,
                    FontSpec font, int padx = 0, int pady = 0);
// A frame named `name` with a 1-pixel gold border, its background, and a grid inside
// with the inner padding.
QFrame* bordered_frame(QWidget* parent, std::string_view background, int padx, int pady, const char* name);
// The top-left corner of a w x h window centred over the main window's client area
// (rx, ry, rw, rh; sizes below 1 count as 1) and moved into the work area where it fits
// (a work area smaller than the window keeps its left or top edge).
std::pair<int, int> centred_window_position(int rx, int ry, int rw, int rh, int w, int h, const WorkArea& area);

// A widget's height for `lines` lines of its font plus its frame and padding.
int height_for_lines(QWidget* box, int lines, int pady);

}  // namespace qiv_pc_control
