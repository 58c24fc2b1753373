/*
 * Writes a JSON report of what a user can see, when the report variable names a file. snapshot
 * walks every visible top-level window and its visible child widgets, and describe turns each
 * widget into one object. A 250 ms timer dumps the snapshot and writes it atomically only when the
 * text differs from the last text written. The last text sits in a string shared across ticks, and
 * it changes only after a write succeeds, so a failed write is retried on the next tick.
 */
#include "qiv_pc_control/widget_report.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "util/json_file.hpp"
#include "util/settings.hpp"

namespace qiv_pc_control {

namespace {

// The count is in QString UTF-16 units, and the last ones are kept, so a long log box reports its
// newest 4000.
constexpr int kTextTail = 4000;

std::string tail(const QString& text) {
  return (text.size() > kTextTail ? text.right(kTextTail) : text).toStdString();
}

// The room its text needs to show whole: a wrapping label needs its height for its
// present width, anything else the size its style asks for.
qiv::Json room_for_text(QWidget* w) {
  // A label 200 wide whose text wraps onto three lines reports [0, height of those three lines];
  // other widgets report their sizeHint.
  if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap()) return {0, l->heightForWidth(l->width())};
  const QSize hint = w->sizeHint();
  return {hint.width(), hint.height()};
}

qiv::Json describe(QWidget* w, const std::string& window_title) {
  // Positions are global screen coordinates of the widget's top-left corner.
  const QPoint at = w->mapToGlobal(QPoint(0, 0));
  qiv::Json item = {{"window", window_title},
                    {"class", w->metaObject()->className()},
                    {"name", w->objectName().toStdString()},
                    {"x", at.x()},
                    {"y", at.y()},
                    {"w", w->width()},
                    {"h", w->height()},
                    {"enabled", w->isEnabled()}};
  // The part not clipped away by scrolled or smaller parents: where a click lands on it.
  const QRect seen = w->visibleRegion().boundingRect();
  // A widget clipped away entirely, for example one scrolled out of view, has no "seen" entry.
  if (!seen.isEmpty()) {
    const QPoint seen_at = w->mapToGlobal(seen.topLeft());
    item["seen"] = {seen_at.x(), seen_at.y(), seen.width(), seen.height()};
  }
  // Calling winId() on a non-native child would give it a native window, so only native widgets
  // and windows report it.
  if (w->testAttribute(Qt::WA_NativeWindow) || w->isWindow()) item["win_id"] = static_cast<unsigned long long>(w->winId());
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    item["text"] = b->text().toStdString();
    item["needs"] = room_for_text(w);
    if (b->isCheckable()) item["checked"] = b->isChecked();
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    item["text"] = l->text().toStdString();
    if (!l->text().isEmpty()) item["needs"] = room_for_text(w);
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    item["text"] = g->title().toStdString();
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // An editable combo's text may be typed by the user, so only its items and index are reported.
    if (!c->isEditable()) item["text"] = c->currentText().toStdString();
    qiv::Json items = qiv::Json::array();
    for (int i = 0; i < c->count(); ++i) items.push_back(c->itemText(i).toStdString());
    item["items"] = items;
    item["index"] = c->currentIndex();
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    if (p->isReadOnly()) item["text"] = tail(p->toPlainText());
  } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
    if (t->isReadOnly()) item["text"] = tail(t->toPlainText());
  }
  // QLineEdit: never its text (names, passwords).
  return item;
}

qiv::Json snapshot() {
  qiv::Json widgets = qiv::Json::array();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    const std::string title = top->windowTitle().toStdString();
    widgets.push_back(describe(top, title));
    // findChildren is recursive; child windows such as dialogs are skipped here and appear only as
    // top-level widgets of their own.
    for (QWidget* w : top->findChildren<QWidget*>()) {
      if (w->isVisible() && !w->isWindow()) widgets.push_back(describe(w, title));
    }
  }
  return qiv::Json{{"widgets", widgets}};
}

}  // namespace

void install_widget_report(QObject* owner) {
  // An unset or blank variable installs nothing, so no timer runs.
  const std::string path = qiv::settings::env_stripped(WIDGET_REPORT_ENV);
  if (path.empty()) return;
  auto* timer = new QTimer(owner);
  auto last = std::make_shared<std::string>();
  QObject::connect(timer, &QTimer::timeout, [path, last] {
    try {
      const std::string text = snapshot().dump();
      if (text == *last) return;
      qiv::json::write_file_atomic(path, qiv::json::tmp_appending(path), text);
      *last = text;
    } catch (...) {
      // A report that cannot be written is tried again on the next tick.
    }
  });
  timer->start(250);
}

}  // namespace qiv_pc_control
