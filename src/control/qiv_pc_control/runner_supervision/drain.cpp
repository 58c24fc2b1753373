// The window-thread half of the reader: runner lines into the pane, the maintenance
// notice, reported reasons, reader errors and exits.
#include <QLabel>
#include <QPushButton>
#include <any>

#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/control_log.hpp"
#include "qiv_pc_control/runner_supervision/output_reader.hpp"
#include "qiv_pc_control/runner_supervision/supervision.hpp"
#include "util/console_controls.hpp"
#include "util/console_text.hpp"
#include "util/text.hpp"

namespace qiv_pc_control {

namespace {

// rfind from position 0 matches only when the prefix is at the start of s.
bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// The line as the pane shows it: control characters blanked, its line end kept.
std::string pane_line(const std::string& line) {
  // The trailing newline is kept out of the blanking and added back afterwards, so only the rest
  // of the line is changed.
  const bool ended = !line.empty() && line.back() == '\n';
  return qiv::console_controls_blanked(ended ? std::string_view(line).substr(0, line.size() - 1) : line) +
         (ended ? "\n" : "");
}

void show_maintenance_notice(App& app, const std::string& text) {
  if (!app.website_maintenance_notice) return;
  app.website_maintenance_notice->setText(QString::fromStdString(text));
  // An empty text also hides the label.
  app.website_maintenance_notice->setVisible(!text.empty());
}

void handle_event(App& app, const RunnerOutputEvent& event) {
  // Each kind fixes the type held in value; a mismatch makes any_cast throw.
  if (event.kind == "line") {
    const auto& line = std::any_cast<const std::string&>(event.value);
    _update_website_maintenance_status(app, line);
    append_log(app, pane_line(line));
  } else if (event.kind == "reported_reason") {
    const auto& reason = std::any_cast<const RunnerEventText&>(event.value);
    // A later reason for the same PID replaces the earlier one.
    app.runner_reported_exit_reasons[reason.pid] = reason.text;
  } else if (event.kind == "reader_error") {
    const auto& error = std::any_cast<const RunnerEventText&>(event.value);
    append_lifecycle_log(app, "[Runner输出读取异常]\nPID=" + std::to_string(error.pid) + "\nerror=" +
                                  qiv::console_controls_blanked(error.text) +
                                  "\naction=仅停止读取线程，不终止Runner；等待真实进程退出码\n");
  } else if (event.kind == "exit") {
    const auto& exit = std::any_cast<const RunnerExitEvent&>(event.value);
    _record_runner_exit(app, exit.pid, exit.exit_code);
    // The exit is recorded for every PID, but the status, buttons and notice change only when it
    // is the current runner's; an older runner's exit leaves them alone.
    if (app.auto_proc && app.auto_proc->pid() == exit.pid) {
      clear_website_maintenance(app);
      set_auto_status(app, std::string(AUTO_STATUS_STOPPED) + "｜退出码 " + exit_code_text(exit.exit_code));
      app.parts.refresh_start_button_state(app);
      if (app.stop_btn) app.stop_btn->setEnabled(false);
    }
  }
}

}  // namespace

void drain_log_queue(App& app) {
  if (!app._root_is_alive()) return;
  // One failing event costs itself only: it is logged and the pass goes on. The
  // window's periodic timer arms the next pass whatever happened here.
  while (auto event = app.log_queue.try_take()) {
    // Checked again before each handler, so once the window is gone the pass stops and the
    // remaining events stay queued.
    if (!app._root_is_alive()) return;
    run_guarded("App.drain_log_queue(" + event->kind + ")", [&] { handle_event(app, *event); },
                app.error_reporter());
  }
}

void _update_website_maintenance_status(App& app, const std::string& line) {
  // The runtime timestamp is stripped first so the markers can match at the start of the line.
  const std::string bare = _strip_runtime_timestamp(line);
  std::string notice;
  if (starts_with(bare, "[PC维护] ENTER WEBSITE_MAINTENANCE") || starts_with(bare, "[PC维护] STILL_MAINTENANCE")) {
    app.website_maintenance_active = true;
    notice = MAINTENANCE_NOTICE;
  } else if (starts_with(bare, "[PC维护] EXIT WEBSITE_MAINTENANCE")) {
    // EXIT only swaps the notice text; the maintenance flag stays set until a line with the
    // continue marker arrives.
    notice = MAINTENANCE_ENDED_NOTICE;
  } else if (app.website_maintenance_active && bare.find(qiv::kContinueAutoMarker) != std::string::npos) {
    // The notice stays empty here, which hides it, and the status goes back to running.
    app.website_maintenance_active = false;
  } else {
    // Any other line changes nothing.
    return;
  }
  show_maintenance_notice(app, notice);
  set_auto_status(app, app.website_maintenance_active ? AUTO_STATUS_MAINTENANCE : AUTO_STATUS_RUNNING);
}

void clear_website_maintenance(App& app) {
  app.website_maintenance_active = false;
  show_maintenance_notice(app, "");
}

}  // namespace qiv_pc_control
