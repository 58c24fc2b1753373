// Stopping the runner (terminate, then the whole tree) and the exit record of each
// runner, once per process id.
#include <QPushButton>
#include <functional>
#include <memory>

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

// What the ends and waits of one stop use.
struct StopRun {
  std::shared_ptr<RunnerProcess> proc;
  RunnerChild* child = nullptr;
  std::shared_ptr<qiv::Clock> clock;  // none: the default clock
  std::string reason, caller;
};

using AfterEnd = std::function<void(const std::string& error)>;

// One way of ending the runner and the wait after it; `next` gets "" when the runner
// ended, else the error's full representation. The wait runs on a worker thread and
// `next` later on the GUI thread, unless `here` (a closing window, which ends its
// runner before it goes) or the end could not be sent.
void end_then(App& app, const std::shared_ptr<const StopRun>& run, void (RunnerChild::*end)(), milliseconds limit,
              const std::string& what, bool here, AfterEnd next) {
  try {
    if (!run->child) throw std::runtime_error("OSError: 此Runner进程不能由本窗口终止");
    (run->child->*end)();
  } catch (const std::exception& e) {
    return next(error_repr(e));
  }
  std::function<std::string()> wait = [run, limit, what] {
    try {
      qiv::Clock& clock = run->clock ? *run->clock : qiv::default_clock();
      return wait_runner_exit(*run->child, limit, clock) ? std::string() : timeout_repr(what, limit);
    } catch (const std::exception& e) {
      return error_repr(e);
    }
  };
  if (here) return next(wait());
  // A close meanwhile ends the runner itself: the wait's answer is then dropped.
  run_then_on_window<std::string>(app, std::move(wait), [next = std::move(next)](App& app, std::string error) {
    run_guarded("App.stop_auto", [&] { next(error); }, app.error_reporter());
  });
}

// The stop's outcome once the runner ended or every way to end it failed.
void finish_stop(App& app, const StopRun& run) {
  app.runner_stopping = false;
  const std::shared_ptr<RunnerProcess>& proc = run.proc;
  const std::optional<int> code = proc->poll();
  // The exit may have been drained meanwhile: its status, with the exit code, stays.
  const bool drained = app.runner_recorded_exits.count(proc->pid()) > 0;
  if (code) _record_runner_exit(app, proc->pid(), *code);
  // A newer start owns the panel by now.
  if (app.auto_proc != proc || app.auto_starting) return;
  clear_website_maintenance(app);
  app.parts.refresh_start_button_state(app);
  if (code) {
    if (!drained) set_auto_status(app, AUTO_STATUS_STOPPED);
    if (app.stop_btn) app.stop_btn->setEnabled(false);
  } else {
    // Never "stopped" while it lives: the user can try again, and its later exit is
    // drained as usual.
    set_auto_status(app, AUTO_STATUS_STOP_FAILED);
    if (app.stop_btn) app.stop_btn->setEnabled(true);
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
    // A start still waiting for its browser or its pause ends without a runner.
    if (app.auto_starting) {
      app.auto_starting = false;
      ++app.auto_start_generation;
    }
    set_auto_status(app, AUTO_STATUS_NOT_STARTED);
    app.parts.refresh_start_button_state(app);
    if (app.stop_btn) app.stop_btn->setEnabled(false);
    return;
  }
  // A closing window ends its runner before it goes; otherwise the waits run off the
  // GUI thread and a second stop meanwhile adds nothing.
  const bool here = app.closing;
  if (app.runner_stopping && !here) return;
  app.runner_stopping = true;
  auto run = std::make_shared<StopRun>();
  run->proc = proc;
  run->child = dynamic_cast<RunnerChild*>(proc.get());
  run->clock = runner_supervision_world_slot().get()().clock;
  run->reason = reason;
  run->caller = caller;

  _record_runner_stop_request(app, *proc, reason, caller, "terminate");
  end_then(app, run, &RunnerChild::terminate, TERMINATE_WAIT, "terminate", here,
           [&app, run, here](const std::string& terminate_error) {
             if (terminate_error.empty()) return finish_stop(app, *run);
             _record_runner_stop_request(app, *run->proc, run->reason, run->caller, KILL_GROUP_METHOD);
             // Ending the tree is one system call here (no separate tool to allow 8 s for).
             end_then(app, run, &RunnerChild::kill_tree, FINAL_WAIT, KILL_GROUP_METHOD, here,
                      [&app, run, terminate_error](const std::string& kill_error) {
                        if (!kill_error.empty()) {
                          append_lifecycle_log(app, "[Runner停止失败]\nPID=" + std::to_string(run->proc->pid()) +
                                                        "\nreason=" + run->reason + "\nterminate_error=" +
                                                        terminate_error + "\nkill_error=" + kill_error + "\n");
                        }
                        finish_stop(app, *run);
                      });
           });
}

}  // namespace qiv_pc_control
