/*
 * Helpers over the App: a hook slot whose default makes an empty RunnerSupervisionWorld, a running
 * test for the automation process, and a status-label setter and getter that do nothing or give
 * empty text without a label.
 */
#include "qiv_pc_control/runner_supervision/supervision.hpp"

#include <QLabel>

#include "qiv_pc_control/app.hpp"

namespace qiv_pc_control {

qiv::HookSlot<RunnerSupervisionWorld()>& runner_supervision_world_slot() {
  static qiv::HookSlot<RunnerSupervisionWorld()> slot([] { return RunnerSupervisionWorld{}; });
  return slot;
}

// Running means a process is held and poll() reports no exit status yet; no process at all counts
// as not running.
bool runner_running(App& app) { return app.auto_proc && !app.auto_proc->poll().has_value(); }

void set_auto_status(App& app, const std::string& text) {
  if (app.auto_status_label) app.auto_status_label->setText(QString::fromStdString(text));
}

std::string auto_status_text(const App& app) {
  return app.auto_status_label ? app.auto_status_label->text().toStdString() : std::string();
}

}  // namespace qiv_pc_control
