#pragma once
// Qt's networking needs a QCoreApplication in the process. Tests call this from the
// main thread (a fixture's SetUp) before they use Qt Network; it is created once and
// lives until the process ends.
namespace qiv::test {

void ensure_qt_application();

}  // namespace qiv::test

namespace qiv::test {

// Widget tests need the GUI application object instead, on the offscreen platform
// unless QT_QPA_PLATFORM names another. Created once; a process uses one of the two
// functions.
void ensure_qt_widgets_application();

}  // namespace qiv::test
