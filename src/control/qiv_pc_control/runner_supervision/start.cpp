// Starting the runner: the start button and the release self-test start.
#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QWidget>
#include <filesystem>

#include "platform/instance_lock.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_app_paths/runner_lock_path.hpp"
#include "qiv_credentials/credentials.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/error_repr.hpp"
#include "qiv_pc_control/error_text.hpp"
#include "qiv_pc_control/runner_supervision/output_reader.hpp"
#include "qiv_pc_control/runner_supervision/runner_child.hpp"
#include "qiv_pc_control/runner_supervision/supervision.hpp"

namespace qiv_pc_control {

namespace fs = std::filesystem;

namespace {

constexpr const char* SECOND_RUNNER_TITLE = "VO DOVI启动失败";

// The lock of a live runner of this user data folder (one left by a failed stop or an
// earlier window): nothing may start beside it.
bool another_runner_holds_the_lock() {
  return qiv::platform::probe_instance_lock(qiv_app_paths::RUNNER_LOCK_PATH()) ==
         qiv::platform::LockAttempt::HELD_ELSEWHERE;
}

std::string second_runner_message() {
  return "另一个 VO DOVI Runner 仍在运行（" + qiv_app_paths::RUNNER_LOCK_PATH().string() +
         " 被占用），不能同时启动第二个。\n\n请先结束它，再启动 AUTO。";
}

std::shared_ptr<RunnerChild> spawn(const std::vector<std::string>& argv,
                                   const std::map<std::string, std::string>& env) {
  return start_runner_child(argv, qiv_app_paths::APP_DIR().string(), env, runner_supervision_world_slot().get()().calls);
}

void start_reader(App& app) {
  start_output_reader(std::dynamic_pointer_cast<RunnerChild>(app.auto_proc), app.log_queue,
                      qiv_app_paths::AUTO_LOG_PATH());
}

// A status shown at once: the window is painted before the wait it names begins.
void show_waiting(App& app, const std::string& status) {
  set_auto_status(app, status);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (app.root) app.root->repaint();
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::vector<std::string> auto_runner_command() {
  if (qiv_app_paths::IS_COMPILED()) return {qiv_app_paths::RUNNER_EXE_PATH().string()};
  return {qiv_app_paths::SOURCE_RUNNER_PATH().string()};
}

std::map<std::string, std::string> runner_environment() {
  std::map<std::string, std::string> env;
  for (const auto& [k, v] : qiv_app_paths::child_process_environment()) env[k] = v;
  // The runner writes UTF-8 and flushes every line by itself; its locale is held to
  // UTF-8 so that nothing it runs converts the text on the way out.
  env["LC_CTYPE"] = "C.UTF-8";
  return env;
}

void _register_runner_start(App& app, const std::shared_ptr<RunnerProcess>& proc, const std::string& caller) {
  const long long pid = proc->pid();
  app.runner_stop_reasons.erase(pid);
  app.runner_reported_exit_reasons.erase(pid);
  app.runner_recorded_exits.erase(pid);
  append_lifecycle_log(app, "[Runner启动]\nPID=" + std::to_string(pid) + "\ncaller=" + caller + "\n");
}

namespace {

void spawn_runner(App& app, const std::vector<std::string>& command) {
  app.auto_starting = false;
  QWidget* owner = app.root;
  try {
    app.auto_proc = spawn(command, runner_environment());
  } catch (const std::exception& e) {
    set_auto_status(app, AUTO_STATUS_NOT_STARTED);
    if (app.start_btn) app.start_btn->setEnabled(true);
    app.prompts.show_error(owner, "VO DOVI启动失败", e.what());
    return;
  }
  _register_runner_start(app, app.auto_proc, "App.start_auto");
  clear_website_maintenance(app);
  set_auto_status(app, "VO DOVI：运行中｜PID " + std::to_string(app.auto_proc->pid()));
  if (app.start_btn) app.start_btn->setEnabled(false);
  if (app.stop_btn) app.stop_btn->setEnabled(true);
  append_log(app, "\n" + std::string(90, '=') + "\n【PC手机模式】AUTO 已启动\n");
  start_reader(app);
}

// The start's last steps once the browser is there: the status, a pause of 1 s (on a
// worker thread, on the supervision clock), then the spawn. A stop or a close meanwhile
// ends the start here without a runner.
void start_runner_after_browser(App& app, const std::vector<std::string>& command, long long generation) {
  show_waiting(app, "VO DOVI：启动中｜等待 Runner 启动…");
  const RunnerSupervisionWorld world = runner_supervision_world_slot().get()();
  run_then_on_window<bool>(
      app,
      [clock = world.clock] {
        (clock ? *clock : qiv::default_clock()).sleep_for(std::chrono::milliseconds(1000));
        return true;
      },
      [command, generation](App& app, bool) {
        if (app.auto_start_generation != generation) return;
        run_guarded("App.start_auto", [&] { spawn_runner(app, command); }, app.error_reporter());
      });
}

}  // namespace

namespace {

// A pending start that ends before its browser step: the start can be pressed again.
void give_back_start(App& app, bool button_was_enabled) {
  app.auto_starting = false;
  if (app.start_btn) app.start_btn->setEnabled(button_was_enabled);
}

// The start once its session check let it go on: the account, the runner's file, then
// the browser step and the pause.
void start_with_session(App& app, long long generation, bool button_was_enabled) {
  QWidget* owner = app.root;
  const std::string credentials = qiv_credentials::credential_status();
  if (credentials != "saved") {
    give_back_start(app, button_was_enabled);
    app.prompts.show_warning(owner, "先设置 PC 登录账号",
                             credentials == "unreadable"
                                 ? "PC版已有账号资料，但当前 Linux 用户的密钥无法解密。\n\n请重新保存一次 PC版 QIV 账号和密码。"
                                 : "PC版还没有保存自动登录账号密码。\n\n先保存 PC版自己的 QIV 账号和密码，再启动 AUTO。");
    app.parts.open_credentials(app);
    return;
  }
  const std::vector<std::string> command = auto_runner_command();
  if (!is_file(command.front())) {
    give_back_start(app, button_was_enabled);
    app.prompts.show_error(owner, qiv_app_paths::IS_COMPILED() ? "找不到 VO DOVI Runner" : "找不到开发版 VO DOVI Runner",
                           command.front());
    return;
  }
  show_waiting(app, "VO DOVI：启动中｜等待专用 Chrome 就绪…");
  app.parts.open_mobile_browser_off_gui(app, [&app, command, button_was_enabled, generation](bool browser_ok) {
    if (app.auto_start_generation != generation) return;  // stopped meanwhile
    if (!browser_ok) {
      give_back_start(app, button_was_enabled);
      set_auto_status(app, "VO DOVI：未启动｜V3 Chrome 身份核验失败");
      return;
    }
    start_runner_after_browser(app, command, generation);
  });
}

}  // namespace

void start_auto(App& app) {
  if (runner_running(app) || app.auto_starting) return;
  if (another_runner_holds_the_lock()) {
    app.prompts.show_error(app.root, SECOND_RUNNER_TITLE, second_runner_message());
    return;
  }
  // The session check, the browser step and the pause run while the window keeps
  // running: one start at a time, and a stop meanwhile ends it.
  app.auto_starting = true;
  const bool button_was_enabled = app.start_btn && app.start_btn->isEnabled();
  if (app.start_btn) app.start_btn->setEnabled(false);
  const long long generation = ++app.auto_start_generation;
  App* owner = &app;
  try {
    app.parts.require_api_session(app, [owner, generation, button_was_enabled](std::exception_ptr refusal) {
      App& app = *owner;
      if (app.auto_start_generation != generation) return;  // stopped meanwhile
      run_guarded("App.start_auto", [&] {
        if (!refusal) return start_with_session(app, generation, button_was_enabled);
        give_back_start(app, button_was_enabled);
        set_auto_status(app, "VO DOVI：未启动｜QIV API授权禁止");
        try {
          std::rethrow_exception(refusal);
        } catch (const std::exception& e) {
          app.prompts.show_error(app.root, "QIV API授权禁止", user_message(e));
        }
      }, app.error_reporter());
    });
  } catch (...) {
    give_back_start(app, button_was_enabled);
    throw;
  }
}

void _start_compiled_release_smoke_runner(App& app) {
  if (!qiv_app_paths::IS_COMPILED() || app.closing) return;
  if (runner_running(app)) return;
  const fs::path exe = qiv_app_paths::RUNNER_EXE_PATH();
  if (!is_file(exe)) {
    append_log(app, "[编译烟雾] Runner不存在：" + exe.string() + "\n");
    return;
  }
  if (another_runner_holds_the_lock()) {
    append_log(app, "[编译烟雾] Runner启动失败：" + second_runner_message() + "\n");
    return;
  }
  std::map<std::string, std::string> env = runner_environment();
  env["QIV_PC_COMPILED_SMOKE_TEST"] = "1";
  try {
    app.auto_proc = spawn({exe.string()}, env);
  } catch (const std::exception& e) {
    append_log(app, "[编译烟雾] Runner启动失败：" + std::string(e.what()) + "\n");
    return;
  }
  _register_runner_start(app, app.auto_proc, "App._start_compiled_release_smoke_runner");
  clear_website_maintenance(app);
  set_auto_status(app, "编译烟雾 Runner：PID " + std::to_string(app.auto_proc->pid()));
  append_log(app, "\n[编译烟雾] 已启动禁下注Runner并接入UI日志。\n");
  start_reader(app);
}

}  // namespace qiv_pc_control
