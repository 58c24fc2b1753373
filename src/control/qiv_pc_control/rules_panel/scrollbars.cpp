/*
 * Couples a scroll area whose built-in vertical bar is switched off to a separate external
 * QScrollBar, exchanging positions as fractions of the content. LinkedScrollbar turns the inner
 * bar's position into (first, last) fractions in 0..1 and reports them through a callback; it also
 * maps external bar moves back to inner values on a kResolution scale. The updating_ flag stops
 * the two directions from echoing each other. The panel callbacks show each external bar only when
 * some content is hidden, and wheel events on each viewport are consumed and turned into
 * single-step scrolls of the inner bar.
 */
#include "qiv_pc_control/rules_panel/scrollbars.hpp"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/event_hook.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"

namespace qiv_pc_control {

namespace {

// The external bar spans 10000 units of content. For example, a view of 0.25..0.75 gives a page of
// 5000, a range of 0..5000 and a value of 2500.
constexpr int kResolution = 10000;

// Shows or hides a bar for a reported view: hidden only when everything is visible.
void set_bar(LinkedScrollbar* link, QScrollBar* bar, const qiv::Json& first, const qiv::Json& last) {
  if (!bar) return;
  // Fractions may arrive as numbers or as text. If either cannot be parsed, the link is not
  // updated and the bar stays visible.
  const std::optional<double> f = scroll_fraction(first), l = scroll_fraction(last);
  if (link && f && l) link->set(*f, *l);
  // For example, (0, 1) hides the bar, while (0, 0.8) or (0.1, 1) shows it.
  const bool all_visible = f && l && *f <= 0.0 && *l >= 1.0;
  bar->setVisible(!all_visible);
}

void install_wheel(App& app, QAbstractScrollArea* box, void (*handler)(App&, int), const char* where) {
  RulesPanelState& ui = *app.rules_ui;
  // The hook is owned by ui.hooks. Returning true consumes the wheel event, so the area does not
  // also scroll itself, and handler errors go through run_guarded instead of escaping the event
  // filter.
  ui.hooks.push_back(std::make_unique<EventHook>(box->viewport(), [&app, handler, where](QObject*, QEvent* e) {
    if (e->type() != QEvent::Wheel) return false;
    const int delta = static_cast<QWheelEvent*>(e)->angleDelta().y();
    run_guarded(where, [&] { handler(app, delta); }, app.error_reporter());
    e->accept();
    return true;
  }));
}

}  // namespace

LinkedScrollbar::LinkedScrollbar(QAbstractScrollArea* box, QScrollBar* bar, std::function<void(double, double)> report)
    : box_(box), bar_(bar), report_(std::move(report)) {
  // box and bar are dereferenced without checks, so both must exist. The external bar starts with
  // an empty range and a full page until the first set() call.
  box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  bar_->setRange(0, 0);
  bar_->setPageStep(kResolution);
  QScrollBar* inner = box_->verticalScrollBar();
  // Both value and range changes of the inner bar re-report the view, so content growth also
  // updates the external bar and its visibility.
  connect(inner, &QScrollBar::valueChanged, this, [this] { box_moved(); });
  connect(inner, &QScrollBar::rangeChanged, this, [this] { box_moved(); });
  connect(bar_, &QScrollBar::valueChanged, this, [this](int v) { bar_moved(v); });
}

std::pair<double, double> LinkedScrollbar::view() const {
  if (!box_) return {0.0, 1.0};
  const QScrollBar* inner = box_->verticalScrollBar();
  // For example, min 0, max 300, page 100 and value 150 give total 400, first 0.375 and last
  // 0.625. With no scrollable range the whole content counts as visible: (0, 1).
  const double total = static_cast<double>(inner->maximum() - inner->minimum() + inner->pageStep());
  if (total <= 0 || inner->maximum() <= inner->minimum()) return {0.0, 1.0};
  const double first = (inner->value() - inner->minimum()) / total;
  return {first, std::min(1.0, first + inner->pageStep() / total)};
}

void LinkedScrollbar::set(double first, double last) {
  first = std::clamp(first, 0.0, 1.0);
  last = std::clamp(last, first, 1.0);
  if (!bar_) return;
  // The page is at least one unit, so a tiny visible part still yields a draggable handle, and the
  // single step is a tenth of the page. updating_ keeps bar_moved from pushing this setValue back
  // into the box.
  const int page = std::max(1, static_cast<int>(std::lround((last - first) * kResolution)));
  updating_ = true;
  bar_->setRange(0, std::max(0, kResolution - page));
  bar_->setPageStep(page);
  bar_->setSingleStep(std::max(1, page / 10));
  bar_->setValue(static_cast<int>(std::lround(first * kResolution)));
  updating_ = false;
}

void LinkedScrollbar::scroll_units(int units) {
  if (!box_) return;
  QScrollBar* inner = box_->verticalScrollBar();
  const auto action = units < 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd;
  // Runs one single-step action per unit, with the sign choosing the direction; zero units does
  // nothing.
  for (int i = 0; i < std::abs(units); ++i) inner->triggerAction(action);
}

void LinkedScrollbar::box_moved() {
  // Skipped while bar_moved is moving the inner bar, so a drag of the external bar is not reported
  // back to it.
  if (updating_) return;
  const auto [first, last] = view();
  report_(first, last);
}

void LinkedScrollbar::bar_moved(int value) {
  if (updating_ || !box_) return;
  QScrollBar* inner = box_->verticalScrollBar();
  const double total = inner->maximum() - inner->minimum() + inner->pageStep();
  updating_ = true;
  // This is the inverse of view(). For example, an external value of 2500 with total 400 moves the
  // inner bar to min + 100.
  inner->setValue(inner->minimum() + static_cast<int>(std::lround(value * total / kResolution)));
  updating_ = false;
}

std::optional<double> scroll_fraction(const qiv::Json& value) {
  // Only finite numbers are accepted. Text must parse completely, so "0.5" gives 0.5, while "",
  // "0.5x", "nan" and "inf" give none; other JSON types give none. The range is not checked here,
  // because set() clamps it.
  if (value.is_number()) {
    const double d = value.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double d = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

void _set_rules_scrollbar(App& app, const qiv::Json& first, const qiv::Json& last) {
  // Calls that arrive before the panel state exists, or after it is gone, are ignored.
  if (!app.rules_ui) return;
  set_bar(app.rules_ui->rules_scroll_link.get(), app.rules_ui->rules_scrollbar, first, last);
}

void _set_preview_scrollbar(App& app, const qiv::Json& first, const qiv::Json& last) {
  if (!app.rules_ui) return;
  set_bar(app.rules_ui->preview_scroll_link.get(), app.rules_ui->preview_scrollbar, first, last);
}

void _sync_rules_scrollbar_visibility(App& app) {
  if (!app.rules_ui || !app.rules_ui->rules_scroll_link) return;
  // Recomputes from the box's current position instead of waiting for a scroll, for use after the
  // content changes size.
  const auto [first, last] = app.rules_ui->rules_scroll_link->view();
  _set_rules_scrollbar(app, first, last);
}

void _sync_preview_scrollbar_visibility(App& app) {
  if (!app.rules_ui || !app.rules_ui->preview_scroll_link) return;
  const auto [first, last] = app.rules_ui->preview_scroll_link->view();
  _set_preview_scrollbar(app, first, last);
}

void _on_rules_mousewheel(App& app, int delta) {
  // The wheel delta is converted by rules_wheel_units into single-step units; nothing happens if
  // the link is not yet built.
  if (app.rules_ui && app.rules_ui->rules_scroll_link) app.rules_ui->rules_scroll_link->scroll_units(rules_wheel_units(delta));
}

void _on_preview_mousewheel(App& app, int delta) {
  if (app.rules_ui && app.rules_ui->preview_scroll_link)
    app.rules_ui->preview_scroll_link->scroll_units(rules_wheel_units(delta));
}

void link_rules_panel_scrollbars(App& app) {
  RulesPanelState& ui = *app.rules_ui;
  // The callbacks and wheel hooks capture app by reference, and the links live in the panel state.
  // This must run after listbox, preview and both external bars exist.
  ui.rules_scroll_link = std::make_unique<LinkedScrollbar>(
      ui.listbox, ui.rules_scrollbar, [&app](double f, double l) { _set_rules_scrollbar(app, f, l); });
  ui.preview_scroll_link = std::make_unique<LinkedScrollbar>(
      ui.preview, ui.preview_scrollbar, [&app](double f, double l) { _set_preview_scrollbar(app, f, l); });
  install_wheel(app, ui.listbox, &_on_rules_mousewheel, "App._on_rules_mousewheel");
  install_wheel(app, ui.preview, &_on_preview_mousewheel, "App._on_preview_mousewheel");
}

}  // namespace qiv_pc_control
