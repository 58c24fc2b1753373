// Stopping the runner (terminate, then the whole tree) and the exit record of each
// runner, once per process id.
#include <QPushButton>

#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/error_repr.hpp"
#include "qiv_pc_control/error_text.hpp"
#include "qiv_pc_control/runner_supervision/runner_child.hpp"
#include "qiv_pc_control/runner_supervision/supervision.hpp"

namespace qiv_pc_control {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds TERMINATE_WAIT{5000};
constexpr milliseconds FINAL_WAIT{2000};
// The second way of ending the runner, as the journal names it.
constexpr const char* KILL_GROUP_METHOD = "向进程及其进程组发送 SIGKILL";

std::string timeout_repr(const std::string& what, milliseconds limit) {
  return "TimeoutExpired('" + what + "', " + std::to_string(limit.count() / 1000) + ")";
}

// One way of ending the runner and the wait after it: "" when the runner ended, else
// the error's full representation.
std::string end_and_wait(RunnerChild* child, void (RunnerChild::*end)(), milliseconds limit,
                         const std::string& what, qiv::Clock& clock) {
  try {
    if (!child) throw std::runtime_error("OSError: 此Runner进程不能由本窗口终止");
    (child->*end)();
    if (wait_runner_exit(*child, limit, clock)) return "";
    return timeout_repr(what, limit);
  } catch (const std::exception& e) {
    return error_repr(e);
  }
}

}  // namespace

void _record_runner_stop_request(App& app, RunnerProcess& proc, const std::string& reason, const std::string& caller,
                                 const std::string& method) {
  const std::string why = reason.empty() ? std::string(RUNNER_REASON_CONTROL_TERMINATE) : reason;
  const std::string who = caller.empty() ? std::string("unknown") : caller;
  app.runner_stop_reasons[proc.pid()] = why;
  append_lifecycle_log(app, "[Runner停止请求]\nreason=" + why + "\ncaller=" + who + "\nPID=" +
                                std::to_string(proc.pid()) + "\nmethod=" + method + "\n");
}

std::string _record_runner_exit(App& app, long long pid, std::optional<long long> returncode) {
  if (auto done = app.runner_recorded_exits.find(pid); done != app.runner_recorded_exits.end()) return done->second;
  std::optional<std::string> requested, reported;
  if (auto it = app.runner_stop_reasons.find(pid); it != app.runner_stop_reasons.end()) {
    requested = it->second;
    app.runner_stop_reasons.erase(it);
  }
  if (auto it = app.runner_reported_exit_reasons.find(pid); it != app.runner_reported_exit_reasons.end()) {
    reported = it->second;
    app.runner_reported_exit_reasons.erase(it);
  }
  const std::string reason = classify_runner_exit(returncode, requested && !requested->empty() ? requested : reported);
  app.runner_recorded_exits[pid] = reason;
  append_lifecycle_log(app, "[Runner退出]\nPID=" + std::to_string(pid) + "\nexit_code=" +
                                exit_code_text(returncode) + "\nreason=" + reason + "\n");
  return reason;
}

void stop_auto(App& app, const std::string& reason, const std::string& caller) {
  const std::shared_ptr<RunnerProcess> proc = app.auto_proc;
  if (!proc || proc->poll().has_value()) {
    set_auto_status(app, AUTO_STATUS_NOT_STARTED);
    app.parts.refresh_start_button_state(app);
    if (app.stop_btn) app.stop_btn->setEnabled(false);
    return;
  }
  const RunnerSupervisionWorld world = runner_supervision_world_slot().get()();
  qiv::Clock& clock = world.clock ? *world.clock : qiv::default_clock();
  auto* child = dynamic_cast<RunnerChild*>(proc.get());

  _record_runner_stop_request(app, *proc, reason, caller, "terminate");
  const std::string terminate_error =
      end_and_wait(child, &RunnerChild::terminate, TERMINATE_WAIT, "terminate", clock);
  if (!terminate_error.empty()) {
    _record_runner_stop_request(app, *proc, reason, caller, KILL_GROUP_METHOD);
    // Ending the tree is one system call here (no separate tool to allow 8 s for).
    const std::string kill_error =
        end_and_wait(child, &RunnerChild::kill_tree, FINAL_WAIT, KILL_GROUP_METHOD, clock);
    if (!kill_error.empty()) {
      append_lifecycle_log(app, "[Runner停止失败]\nPID=" + std::to_string(proc->pid()) + "\nreason=" + reason +
                                    "\nterminate_error=" + terminate_error + "\nkill_error=" + kill_error + "\n");
    }
  }
  const std::optional<int> code = proc->poll();
  if (code) _record_runner_exit(app, proc->pid(), *code);
  clear_website_maintenance(app);
  app.parts.refresh_start_button_state(app);
  if (code) {
    set_auto_status(app, AUTO_STATUS_STOPPED);
    if (app.stop_btn) app.stop_btn->setEnabled(false);
  } else {
    // Never "stopped" while it lives: the user can try again, and its later exit is
    // drained as usual.
    set_auto_status(app, AUTO_STATUS_STOP_FAILED);
    if (app.stop_btn) app.stop_btn->setEnabled(true);
  }
}

}  // namespace qiv_pc_control
