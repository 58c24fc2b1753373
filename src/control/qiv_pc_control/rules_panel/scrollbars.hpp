#pragma once
// The scrollbars beside the saved-rules list and the analysis preview, which show only
// while the content does not fit, and the mouse wheel over those two boxes, which
// scrolls the box alone (the rules viewport around it stays put).
//
// Like a Tk scrollbar, each bar sits beside its box: the box's own bar is off, the box
// reports its view as the visible fraction (first, last), the set function passes that
// on to the bar and hides or shows it, and moving the bar moves the box.
#include <QObject>
#include <QPointer>
#include <QScrollBar>
#include <functional>
#include <optional>
#include <utility>

#include "util/json_file.hpp"

class QAbstractScrollArea;

namespace qiv_pc_control {

class App;

class LinkedScrollbar : public QObject {
 public:
  // `report` receives every change of the box's view as (first, last).
  LinkedScrollbar(QAbstractScrollArea* box, QScrollBar* bar, std::function<void(double, double)> report);
  // The box's current view.
  std::pair<double, double> view() const;
  // Puts the bar's slider at the fractions (clamped to 0..1).
  void set(double first, double last);
  // Scrolls the box by whole units (lines of a text, rows of a list); negative: up.
  void scroll_units(int units);

 private:
  void box_moved();
  void bar_moved(int value);

  QPointer<QAbstractScrollArea> box_;
  QPointer<QScrollBar> bar_;
  std::function<void(double, double)> report_;
  bool updating_ = false;
};

// Reads a scroll fraction as Tk gives it (a number or its text); none for anything else.
std::optional<double> scroll_fraction(const qiv::Json& value);

void _set_rules_scrollbar(App& app, const qiv::Json& first, const qiv::Json& last);
void _set_preview_scrollbar(App& app, const qiv::Json& first, const qiv::Json& last);
void _sync_rules_scrollbar_visibility(App& app);
void _sync_preview_scrollbar_visibility(App& app);
// The wheel over the list or the preview: scrolls it and consumes the event (the
// "break" of the handler), also for a delta of 0.
void _on_rules_mousewheel(App& app, int delta);
void _on_preview_mousewheel(App& app, int delta);

// Links the list and the preview with their bars and installs both wheel handlers.
void link_rules_panel_scrollbars(App& app);

}  // namespace qiv_pc_control
