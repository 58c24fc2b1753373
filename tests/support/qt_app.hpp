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

#include <functional>

namespace qiv::test {

// Runs the GUI event loop (deferred deletions included) until `done` answers true;
// false when `ms` milliseconds passed first.
bool process_events_until(const std::function<bool()>& done, int ms = 10000);

}  // namespace qiv::test
