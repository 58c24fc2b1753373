#pragma once
// A report of the program's shown widgets for tests that drive the packaged program
// from outside, as a user would: with QIV_PC_WIDGET_REPORT naming a file, the program
// writes there (atomically, whenever it changed, checked every 250 ms) one JSON object
// {"widgets": [...]} with, for every visible widget of every shown window, its window's
// title, class, object name, place on the screen, size, the part of it not clipped by
// its parents ("seen": x, y, width, height), whether it is enabled, and the
// text a user can read on it: button, label, check box and combo box texts (with the
// combo's items) and read-only text boxes (their last 4000 characters), and for
// labels and buttons the room their text needs ("needs": width, height; a wrapping
// label's width is 0, its height the one for its present width). Nothing that a
// user types is reported: no line edit and no editable text box gives its text. Without
// the variable nothing is installed.
class QObject;

namespace qiv_pc_control {

inline constexpr const char* WIDGET_REPORT_ENV = "QIV_PC_WIDGET_REPORT";

// Starts the report when the variable is set; the timer belongs to `owner`.
void install_widget_report(QObject* owner);

}  // namespace qiv_pc_control
