/*
 * Launches the dedicated browser or adopts one that already listens. start_mobile_chrome refuses
 * when there is no executable, no profile folder or a port already taken. It then starts the
 * process, bumps the watch's launch counter and detaches the hider thread.
 * finish_mobile_chrome_launch takes a proven identity or waits for one through identity_attempt,
 * which accepts either the launched pid or a browser it handed over to with an ownership proof.
 * accept_launched_identity records the pid on App and its watch. The identity is then written as
 * the marker, and a failure before that cleans up the owned browser.
 */
#include "qiv_pc_control/embedded_browser/browser_launch.hpp"

#include <chrono>
#include <filesystem>
#include <thread>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/browser_verification.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/embedded_browser/launch_args.hpp"
#include "qiv_pc_control/embedded_browser/owned_browser.hpp"
#include "qiv_pc_control/embedded_browser/profile_preferences.hpp"
#include "qiv_pc_control/embedded_browser/window_selection.hpp"
#include "qiv_pc_control/error_text.hpp"
#include "util/settings.hpp"
#include "util/text_form.hpp"

namespace qiv_pc_control {
namespace ci = qiv_pc_chrome_identity;
namespace fs = std::filesystem;
using qiv::Json;

namespace {

constexpr const char* LAUNCH = "Chrome启动";
constexpr const char* LAUNCH_FAILED = "Chrome启动失败";
constexpr auto HIDER_PERIOD = std::chrono::milliseconds(20);
constexpr auto HIDER_LIFETIME = std::chrono::seconds(15);

std::string compiled_flag() { return qiv_app_paths::IS_COMPILED() ? "true" : "false"; }

// The value is truncated: 0.25 becomes 250 ms, and 0.0004 becomes 0 ms.
std::chrono::milliseconds millis(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

// One attempt of the identity wait: every check must pass.
Json identity_attempt(long long expected_pid, const std::string& executable) {
  Json identity = ci::validate_dedicated_browser();
  const Json& process = identity["process"];
  ci::verify_v3_process(process, executable);
  const long long pid = ci::whole_number_field_or_zero(identity, "pid");
  // The DevTools listener and the process identity must name one pid, or the attempt fails and the
  // wait retries.
  if (pid != ci::whole_number_field_or_zero(process, "pid")) throw ci::ChromeIdentityError("监听PID与进程身份不一致。");
  // A pid other than the launched one is a hand-off candidate. Its ownership proof rides in the
  // identity until accept_launched_identity reads it as the creation time.
  if (pid != expected_pid)
    identity["_ownership_proof"] = ci::capture_browser_ownership(static_cast<int>(pid), executable);
  return identity;
}

}  // namespace

std::string qiv_url() { return qiv::settings::site_base_url() + "/"; }

namespace {

// Notes once that the launcher ended: it may have handed its work to a browser that
// already ran.
void note_launcher_exit(App& app, long long expected_pid, std::optional<int>& initial_exit) {
  // Does nothing without a launched process or once an exit was noted. Because initial_exit
  // belongs to the caller, each wait logs the exit at most once.
  if (!app.chrome_proc || initial_exit) return;
  if (const std::optional<int> code = app.chrome_proc->poll()) {
    initial_exit = code;
    app._control_log(LAUNCH, {{"initial_pid", expected_pid}, {"initial_process_exit", *code}, {"action", "SEARCH_HANDOFF"}});
  }
}

// The proven identity taken over: the window's browser fields, the hand-off and the
// records of the pass.
Json accept_launched_identity(App& app, long long expected_pid, Json identity) {
  const Json& process = identity["process"];
  const std::string diagnostic = ci::present_text_field(process, "identity_diagnostic");
  const long long pid = ci::whole_number_field_or_zero(identity, "pid");
  if (!diagnostic.empty())
    app._control_log(LAUNCH, {{"PID", pid},
                              {"diagnostic", diagnostic},
                              {"identity_source", ci::present_text_field(process, "identity_source")},
                              {"action", "PROCESS_IDENTITY_FALLBACK_PASS"}});
  app.chrome_pid = pid;
  app.chrome_launch_watch->pid = pid;
  // For example, launched 4100 and listener 4188: this is a hand-off, and 4188 becomes the adopted
  // pid, with its creation time taken from the proof.
  const bool handoff = pid != expected_pid;
  if (handoff) {
    app._chrome_adopted_pid = pid;
    app._chrome_adopted_creation_time = identity["_ownership_proof"].get<uint64_t>();
    const long long parent = ci::whole_number_field_or_zero(process, "parent_pid");
    app._control_log(LAUNCH, {{"initial_pid", expected_pid},
                              {"handoff_pid", pid},
                              {"port", PC_CDP_PORT},
                              {"identity", "PASS"},
                              {"action", "ADOPT"},
                              {"HANDOFF_PARENT_MATCH", parent == 0 ? "UNKNOWN" : parent == expected_pid ? "YES" : "NO"}});
  }
  // The proof is removed, so it never reaches the caller or the marker.
  identity.erase("_ownership_proof");
  app._control_log("Chrome身份验证", {{"PID", pid},
                                     {"result", "PASS"},
                                     {"reason", "browser=" + ci::text_field(identity, "browser") +
                                                    "; targets=" + std::to_string(identity["targets"].size())}});
  app._control_log(LAUNCH, {{"result", "PASS"},
                            {"PID", pid},
                            {"reason", handoff ? "Chrome process handoff adopted" : "Launched Chrome identity verified"}});
  return identity;
}

}  // namespace

Json wait_for_launched_chrome_identity(App& app, long long expected_pid, double timeout, double poll_interval,
                                       qiv::Clock& clock, std::optional<qiv::Clock::SteadyTime> started) {
  // Time counts from `started` when it is given, so time spent in the start half is part of the
  // same timeout.
  const auto deadline = started.value_or(clock.monotonic()) + millis(timeout);
  int attempt = 0;
  std::optional<std::string> last_failure;
  std::optional<int> initial_exit;
  const std::string executable = app._chrome_launch_executable;
  // At least one attempt: a wait whose time passed elsewhere still names its last failure.
  while (attempt == 0 || clock.monotonic() < deadline) {
    ++attempt;
    note_launcher_exit(app, expected_pid, initial_exit);
    std::optional<Json> identity;
    try {
      identity = identity_attempt(expected_pid, executable);
    } catch (const std::exception& e) {
      last_failure = e.what();
      // Logs attempts 1, 2, 10, 20 and so on, so a long wait leaves only a few WAITING records.
      if (attempt == 1 || attempt == 2 || attempt % 10 == 0)
        app._control_log(LAUNCH, {{"wait_attempt", attempt}, {"port", PC_CDP_PORT}, {"result", "WAITING"}, {"reason", error_text(e)}});
    }
    // The identity is accepted outside the try, so a failure while taking it over propagates
    // instead of being retried.
    if (identity) return accept_launched_identity(app, expected_pid, std::move(*identity));
    clock.sleep_for(millis(poll_interval));
  }
  std::string message = "Chrome PID " + std::to_string(expected_pid) + " 在 " + qiv::general_number(timeout) +
                        " 秒内未建立专用 CDP " + std::to_string(PC_CDP_PORT) + "：" + last_failure.value_or("无监听");
  // The launcher's exit code is added only when a poll saw it end. In that case the record's type
  // is ChromeProcessExited instead of ChromeIdentityTimeout.
  if (initial_exit) message += "；initial_process exit_code=" + std::to_string(*initial_exit);
  app._control_log(LAUNCH_FAILED, {{"exception_type", initial_exit ? "ChromeProcessExited" : "ChromeIdentityTimeout"},
                                   {"message", message}});
  throw ChromeLaunchError(message);
}

qiv::HookSlot<LaunchedBrowserWaitFn>& launched_browser_wait_slot() {
  // The default wait touches no App state. It swallows each failed attempt and returns none at the
  // deadline or once the watch is closing.
  static qiv::HookSlot<LaunchedBrowserWaitFn> slot([](const LaunchedBrowser& launched) -> std::optional<Json> {
    while (qiv::default_clock().monotonic() < launched.deadline && !launched.watch->closing) {
      try {
        return identity_attempt(launched.pid, launched.executable);
      } catch (const std::exception&) {
      }
      qiv::default_clock().sleep_for(millis(CHROME_IDENTITY_POLL_SECONDS));
    }
    return std::nullopt;
  });
  return slot;
}

Json launch_mobile_chrome(App& app, qiv::Clock& clock) {
  const LaunchedBrowser launched = start_mobile_chrome(app, clock);
  // No proven identity is passed, so the finish waits here, counting time from the start.
  return finish_mobile_chrome_launch(app, launched, std::nullopt, clock);
}

LaunchedBrowser start_mobile_chrome(App& app, qiv::Clock& clock) {
  const std::optional<fs::path> chrome = chrome_path();
  if (!chrome) throw ChromeLaunchError("没有找到 Google Chrome。");

  const fs::path profile = ci::PROFILE_DIR();
  try {
    // The profile folder is made before the port check. Failing to make it is logged and turned
    // into ChromeLaunchError.
    fs::create_directories(profile);
  } catch (const std::exception& e) {
    const std::string message = "无法创建V3专用Chrome profile：" + profile.string() + "；" + error_text(e);
    app._control_log(LAUNCH_FAILED, {{"exception_type", error_kind_name(e)}, {"message", message}});
    throw ChromeLaunchError(message);
  }

  // A profile whose password saving could not be switched off is only logged, and the launch goes
  // on.
  if (!disable_browser_password_saving(profile))
    app._control_log(LAUNCH, {{"profile_preferences", "UNCHANGED"}, {"reason", "password saving not switched off"}});

  const std::pair<int, int> position = hidden_chrome_launch_position(current_virtual_screen());
  const std::vector<std::string> args =
      mobile_chrome_app_args(chrome->string(), qiv_url(), position, chrome_launch_extras());
  const std::map<std::string, std::string> environment = chrome_launch_environment();
  app._control_log(LAUNCH, {{"chrome_path", chrome->string()},
                            {"port", PC_CDP_PORT},
                            {"profile", profile.string()},
                            {"compiled", compiled_flag()},
                            {"cwd", qiv_app_paths::APP_DIR().string()},
                            {"hidden_position", std::to_string(position.first) + "," + std::to_string(position.second)}});

  // The port is checked again right before the start: never a second browser on it.
  if (const std::optional<Json> listener = ci::listener_process(PC_CDP_PORT)) {
    // For the log, the pid is kept when it is a number, else an empty string.
    const Json occupied = (*listener)["pid"].is_number() ? (*listener)["pid"] : Json("");
    try {
      // A listener that fails verification is logged and its own error is rethrown. One that
      // passes is still refused below, so a second instance never shares the port.
      ci::verify_v3_process(*listener);
    } catch (const std::exception& e) {
      app._control_log(LAUNCH_FAILED, {{"exception_type", error_kind_name(e)}, {"message", e.what()}, {"occupied_pid", occupied}});
      throw;
    }
    app._control_log(LAUNCH_FAILED,
                     {{"exception_type", "PortAlreadyInUse"}, {"message", "9333已由另一个V3 Chrome占用"}, {"occupied_pid", occupied}});
    throw ChromeLaunchError("CDP 9333 已由另一个 V3 Chrome 占用（PID " + qiv::text_form(occupied) +
                            "），控制中心不会再启动第二个实例。");
  }

  // Windows that existed before the start are excluded, so the hider and the finder match only the
  // new app window.
  const std::set<long long> before = chrome_window_handles();
  app._chrome_launch_executable = chrome->string();
  // Hand-off fields are cleared before the start, so a previous launch's adoption cannot carry
  // over into this one.
  app._chrome_adopted_pid.reset();
  app._chrome_adopted_creation_time.reset();
  try {
    app.chrome_proc = start_browser_process(args, qiv_app_paths::APP_DIR(), environment);
  } catch (const std::exception& e) {
    app._control_log(LAUNCH_FAILED, {{"exception_type", error_kind_name(e)}, {"message", e.what()}});
    throw;
  }
  const long long pid = app.chrome_proc->pid();
  app.chrome_pid = pid;
  // The increment makes hider threads of earlier launches see another launch number and stop.
  const uint64_t launch = ++app.chrome_launch_watch->launch;
  app.chrome_launch_watch->pid = pid;
  app._control_log(LAUNCH, {{"CreateProcess_PID", pid}, {"result", "CREATED"}});

  // The hider gets the shared watch, this launch's number, the pid and the before-set by value,
  // and runs detached.
  std::thread(hide_chrome_window_when_created, app.chrome_launch_watch, launch, pid, before).detach();
  const auto started = clock.monotonic();
  // The deadline is the start time plus CHROME_IDENTITY_TIMEOUT_SECONDS. A wait elsewhere reads it
  // from this struct.
  return {pid, chrome->string(), app.chrome_launch_watch, started, started + millis(CHROME_IDENTITY_TIMEOUT_SECONDS), before};
}

Json finish_mobile_chrome_launch(App& app, const LaunchedBrowser& launched, std::optional<Json> proven,
                                 qiv::Clock& clock) {
  Json identity;
  try {
    if (proven) {
      std::optional<int> initial_exit;
      // A fresh initial_exit means an already ended launcher is logged once before the proven
      // identity is taken over.
      note_launcher_exit(app, launched.pid, initial_exit);
      identity = accept_launched_identity(app, launched.pid, std::move(*proven));
    } else {
      identity = wait_for_launched_chrome_identity(app, launched.pid, CHROME_IDENTITY_TIMEOUT_SECONDS,
                                                   CHROME_IDENTITY_POLL_SECONDS, clock, launched.started);
    }
  } catch (...) {
    // Any failure of the wait or the takeover, of any type, cleans up the owned browser before it
    // is rethrown.
    app.parts.cleanup_owned_chrome(app, "IDENTITY_VALIDATION_FAILED");
    throw;
  }
  // chrome_pid becomes the identity's pid, which is the adopted pid after a hand-off.
  app.chrome_pid = ci::whole_number_field_or_zero(identity, "pid");
  identity["_qiv_newly_launched"] = true;
  ci::write_identity_marker(identity);
  return identity;
}

Json ensure_v3_chrome_identity(App& app) {
  // An identity proven by an earlier launch is returned only once and cleared.
  if (app._chrome_launched_identity) {
    Json identity = std::move(*app._chrome_launched_identity);
    app._chrome_launched_identity.reset();
    return identity;
  }
  // Nothing listens on the port, so a new browser is launched.
  if (!ci::listener_process(PC_CDP_PORT)) return launch_mobile_chrome(app);
  // Otherwise the listener is adopted only when validation passes, which throws for any other
  // listener. chrome_proc and the hand-off fields are left untouched.
  Json identity = ci::validate_dedicated_browser();
  app.chrome_pid = ci::whole_number_field_or_zero(identity, "pid");
  app.chrome_launch_watch->pid = *app.chrome_pid;
  identity["_qiv_newly_launched"] = false;
  ci::write_identity_marker(identity);
  return identity;
}

void hide_chrome_window_when_created(std::shared_ptr<BrowserLaunchWatch> watch, uint64_t launch,
                                     long long expected_pid, std::set<long long> before) {
  // The process-wide clock, asked afresh at every use (a self-test drives it).
  const auto deadline = qiv::default_clock().monotonic() + HIDER_LIFETIME;
  // The window API is created lazily inside the try, so a failure to get it is logged and retried
  // on the next pass.
  ci::WindowApiPtr api;
  while (qiv::default_clock().monotonic() < deadline && !watch->closing) {
    // A newer launch owns the watch now, so this hider stops.
    if (watch->launch != launch) return;
    try {
      if (!api) api = ci::native_window_api_slot().get()();
      // The watch's pid is used when set, which covers a browser the launch handed over to;
      // otherwise the launched pid.
      const long long pid = watch->pid ? watch->pid.load() : expected_pid;
      if (const std::optional<long long> hwnd = find_mobile_chrome_hwnd(pid, before, std::nullopt, api)) {
        // The window is unmapped once, and the hider ends.
        api->unmap(static_cast<qiv::platform::WindowHandle>(*hwnd));
        return;
      }
    } catch (const std::exception& e) {
      // Errors, including errors while logging, are swallowed, so no exception leaves the detached
      // thread, where it would terminate the process.
      try {
        write_control_log("Chrome启动", {{"action", "HIDE_WINDOW_PASS_FAILED"}, {"error", error_text(e)}});
      } catch (...) {
      }
    } catch (...) {
    }
    qiv::default_clock().sleep_for(HIDER_PERIOD);
  }
}

}  // namespace qiv_pc_control
