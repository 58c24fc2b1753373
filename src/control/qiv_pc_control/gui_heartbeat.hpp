#pragma once
// A heartbeat of the GUI thread for tests that drive the packaged program from outside
// and check that the window never stops answering: with QIV_PC_GUI_HEARTBEAT naming a
// file, a 50 ms timer of the GUI thread appends one line per tick to it, the steady
// clock's reading in whole milliseconds (CLOCK_MONOTONIC, which a test process on the
// same machine reads alike). A gap between two lines is the time the GUI thread did
// not run its timers. Without the variable nothing is installed.
class QObject;

namespace qiv_pc_control {

inline constexpr const char* GUI_HEARTBEAT_ENV = "QIV_PC_GUI_HEARTBEAT";
inline constexpr int GUI_HEARTBEAT_PERIOD_MS = 50;

// Starts the heartbeat when the variable is set; the timer belongs to `owner`.
void install_gui_heartbeat(QObject* owner);

}  // namespace qiv_pc_control
