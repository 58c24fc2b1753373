#pragma once
// The rules panel's own windows (the examples window, the parse-result dialog): built
// hidden over the main window with the dark background, the program icon and a gold
// bordered shell; closed by Escape and the window's close request like by their close
// button; opened centred over the main window inside the work area, modal without
// blocking the caller.
#include <QPointer>
#include <QString>
#include <functional>

class QDialog;
class QFrame;
class QGridLayout;
class QWidget;

namespace qiv_pc_control {

class App;

struct PanelDialog {
  QDialog* dialog;
  QFrame* shell;      // fills the window; its grid holds the content
  QGridLayout* grid;
};

// A new hidden, resizable window of the main window named `name`, with its title,
// minimum size and program icon, and a bordered shell with the inner padding.
PanelDialog make_panel_dialog(App& app, const char* name, const QString& title, int min_width, int min_height,
                              int padx, int pady);
// Escape and the window manager's close request run `close` (guarded as `where`).
void close_dialog_on_request(App& app, QDialog* dialog, const char* where, std::function<void(App&)> close);
// Sizes the window, centres it over the main window inside the active work area and
// opens it modal; returns at once.
void open_centred(App& app, QDialog* dialog, int width, int height);
// Hides the window (ending its modality) and deletes it later; clears `field` when it
// still refers to that window.
void close_panel_dialog(QPointer<QDialog>& field);

}  // namespace qiv_pc_control
