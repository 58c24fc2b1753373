/*
 * When the heartbeat variable names a file, a GUI-thread timer is started that stamps that file
 * with the steady clock.
 */
#include "qiv_pc_control/gui_heartbeat.hpp"

#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "util/settings.hpp"

namespace qiv_pc_control {

void install_gui_heartbeat(QObject* owner) {
  const std::string path = qiv::settings::env_stripped(GUI_HEARTBEAT_ENV);
  if (path.empty()) return;
  // The file is opened in append mode, so a run adds to the lines of earlier runs. The lambda
  // holds the shared pointer, which keeps the file open as long as the connection lives.
  std::shared_ptr<std::FILE> file(std::fopen(path.c_str(), "ab"), [](std::FILE* f) {
    if (f) std::fclose(f);
  });
  // If the file cannot be opened, no timer is made and nothing is reported.
  if (!file) return;
  auto* timer = new QTimer(owner);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, [file] {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    std::fprintf(file.get(), "%lld\n", static_cast<long long>(now.count()));
    std::fflush(file.get());
  });
  timer->start(GUI_HEARTBEAT_PERIOD_MS);
}

}  // namespace qiv_pc_control
