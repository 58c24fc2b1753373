/*
 * Builds, hooks, opens and tears down the rules panel's extra windows. make_panel_dialog returns a
 * hidden dialog, its bordered shell frame and that frame's grid for the caller to fill.
 * close_dialog_on_request sends Escape and close requests to the caller's own close function.
 * open_centred then sizes, places and opens the window. close_panel_dialog hides the window and
 * schedules its deletion through the QPointer field that tracks it, so the usual order is make,
 * hook, fill, open, then close through that field.
 */
#include "qiv_pc_control/rules_panel/panel_dialog.hpp"

#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/event_hook.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"
#include "qiv_pc_control/theme.hpp"

namespace qiv_pc_control {

PanelDialog make_panel_dialog(App& app, const char* name, const QString& title, int min_width, int min_height,
                              int padx, int pady) {
  auto* dialog = new QDialog(app.root);
  dialog->hide();
  dialog->setObjectName(name);
  // With delete-on-close off, closing never frees the window by itself; freeing happens only
  // through close_panel_dialog's deleteLater.
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->setWindowTitle(title);
  dialog->setStyleSheet(qs("QDialog#" + std::string(name) + " { background-color: " + std::string(UI_BACKGROUND) +
                           "; }"));
  dialog->setMinimumSize(min_width, min_height);
  dialog->setSizeGripEnabled(true);
  apply_window_icon(dialog);
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(1, 1, 1, 1);
  const std::string shell_name = std::string(name) + "_shell";
  QFrame* shell = bordered_frame(dialog, UI_BACKGROUND, padx, pady, shell_name.c_str());
  outer->addWidget(shell);
  return {dialog, shell, static_cast<QGridLayout*>(shell->layout())};
}

void close_dialog_on_request(App& app, QDialog* dialog, const char* where, std::function<void(App&)> close) {
  auto* hook = new EventHook(dialog, [&app, where, close = std::move(close)](QObject*, QEvent* e) {
    const bool escape = e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape;
    if (e->type() != QEvent::Close && !escape) return false;
    // Ignoring the Close event keeps Qt from closing the window, and returning true consumes the
    // event (and the Escape key), so only `close` decides what happens.
    e->ignore();
    run_guarded(where, [&] { close(app); }, app.error_reporter());
    return true;
  });
  hook->setParent(dialog);  // goes with the window
}

void open_centred(App& app, QDialog* dialog, int width, int height) {
  const QPoint origin = app.root->mapToGlobal(QPoint(0, 0));
  const auto [x, y] = centred_window_position(origin.x(), origin.y(), app.root->width(), app.root->height(), width,
                                              height, _active_work_area(app.root));
  dialog->resize(width, height);
  dialog->move(x, y);
  dialog->open();  // modal, and returns at once
}

void close_panel_dialog(QPointer<QDialog>& field) {
  // A local copy is taken because hide() can run handlers that put a newer dialog into `field`
  // before this function ends.
  QPointer<QDialog> dialog = field;
  if (!dialog) return;
  dialog->hide();
  dialog->deleteLater();
  // The field is cleared only while it still holds this window, so a newer dialog stored during
  // hide() is kept.
  if (field == dialog) field = nullptr;
}

}  // namespace qiv_pc_control
