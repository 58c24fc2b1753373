#include "support/qt_app.hpp"

#include <QCoreApplication>

namespace qiv::test {

void ensure_qt_application() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "qiv_test";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);  // intentionally never destroyed
}

}  // namespace qiv::test

#include <QApplication>
#include <cstdlib>

namespace qiv::test {

void ensure_qt_widgets_application() {
  if (QCoreApplication::instance()) return;
  // Widget tests never need a display; a caller may still choose another platform.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "qiv_widget_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // intentionally never destroyed
}

}  // namespace qiv::test

#include <QElapsedTimer>

namespace qiv::test {

bool process_events_until(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

}  // namespace qiv::test
