#pragma once
// Runner supervision on the window thread: the AUTO panel, the log pane and the runner
// journal in PC_AUTO.log, the start (start button and the release self-test), the
// drain of the reader threads' events with the website-maintenance notice, the stop,
// and the exit record of each runner (once per process id).
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/supervised_child.hpp"
#include "qiv_pc_control/app_parts.hpp"
#include "qiv_pc_control/runner_supervision/exit_classification.hpp"
#include "util/clock.hpp"
#include "util/hook_slot.hpp"

class QWidget;

namespace qiv_pc_control {

class App;

// Status line texts.
inline constexpr const char* AUTO_STATUS_NOT_STARTED = "VO DOVI：未启动";
inline constexpr const char* AUTO_STATUS_STOPPED = "VO DOVI：已停止";
inline constexpr const char* AUTO_STATUS_STOP_FAILED = "VO DOVI：停止失败｜Runner仍在运行";
inline constexpr const char* AUTO_STATUS_RUNNING = "VO DOVI：运行中";
inline constexpr const char* AUTO_STATUS_MAINTENANCE = "VO DOVI：网站维护中｜已安全暂停";
inline constexpr const char* MAINTENANCE_NOTICE = "QIV网站维护中\nAUTO已安全暂停\n网站恢复后将自动继续";
inline constexpr const char* MAINTENANCE_ENDED_NOTICE = "QIV网站维护已结束，正在重新核验网页状态；AUTO暂时保持暂停";

// The pane keeps at most this many lines; a longer pane loses its oldest 999.
inline constexpr int AUTO_LOG_PANE_LINE_LIMIT = 6000;
inline constexpr int AUTO_LOG_PANE_CUT_LINES = 999;

// What supervision uses of the world, replaceable per test: the clock of its waits
// (1.0 s before a start; 5 s, then 2 s at a stop; all of them on worker threads, never
// on the GUI thread) and the system calls that end and reap the runner.
struct RunnerSupervisionWorld {
  std::shared_ptr<qiv::Clock> clock;  // none: the default clock
  qiv::platform::ChildSystemCalls calls = qiv::platform::default_child_system_calls();
};
qiv::HookSlot<RunnerSupervisionWorld()>& runner_supervision_world_slot();

// True while the window's last runner has not ended.
bool runner_running(App& app);
void set_auto_status(App& app, const std::string& text);
std::string auto_status_text(const App& app);

// --- pane and journal ---------------------------------------------------------------
void append_log(App& app, const std::string& text);
void append_lifecycle_log(App& app, const std::string& text);
// "清空显示".
void clear_log_pane(App& app);

// --- panel --------------------------------------------------------------------------
void build_auto(App& app, QWidget* parent);

// --- start --------------------------------------------------------------------------
// The runner's command line: RUNNER_EXE_PATH in the packaged layout, the development
// build's runner (SOURCE_RUNNER_PATH) otherwise.
std::vector<std::string> auto_runner_command();
// The runner's environment: child_process_environment plus the UTF-8 output setting.
std::map<std::string, std::string> runner_environment();
// Returns at once: the browser step, the pause and the spawn follow while the window
// keeps running.
void start_auto(App& app);
void _register_runner_start(App& app, const std::shared_ptr<RunnerProcess>& proc, const std::string& caller);
void _start_compiled_release_smoke_runner(App& app);

// --- drain --------------------------------------------------------------------------
void drain_log_queue(App& app);
void _update_website_maintenance_status(App& app, const std::string& line);
// Flag off, notice hidden (the runner ended, was stopped, or a new one starts).
void clear_website_maintenance(App& app);

// --- stop and exit ------------------------------------------------------------------
// Sends the end at once; the waits for the runner's end run on a worker thread and the
// outcome follows on the GUI thread (in a closing window the whole stop runs here). A
// stop while a start is pending ends that start without a runner ("VO DOVI：未启动").
void stop_auto(App& app, const std::string& reason, const std::string& caller);
void _record_runner_stop_request(App& app, RunnerProcess& proc, const std::string& reason,
                                 const std::string& caller, const std::string& method = "terminate");
std::string _record_runner_exit(App& app, long long pid, std::optional<long long> returncode);

// Fills the runner supervision parts of the table.
void install_runner_supervision_parts(AppParts& parts);

}  // namespace qiv_pc_control
