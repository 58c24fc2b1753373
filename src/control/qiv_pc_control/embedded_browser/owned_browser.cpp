/*
 * Starts the dedicated browser through a replaceable starter hook, as a tracked child or a
 * detached one. The tracked handle never ends the browser when it is destroyed.
 * `cleanup_owned_chrome` ends an adopted browser only after it validates again, and ends the owned
 * child with a bounded wait. It then clears the app's pid, handle and process fields and bumps the
 * launch watch counter. `request_runner_browser_recovery_check` writes the recovery flag file, but
 * only while the runner process is alive. It writes through a temporary file that is then renamed.
 */
#include "qiv_pc_control/embedded_browser/owned_browser.hpp"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/browser_verification.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/error_text.hpp"

namespace qiv_pc_control {
namespace ci = qiv_pc_chrome_identity;
namespace fs = std::filesystem;

namespace {

// Upper bound on waiting for the owned browser after `terminate`; after it, cleanup logs a failure
// and goes on.
constexpr int OWNED_EXIT_WAIT_MS = 5000;
constexpr const char* SECTION = "Chrome清理";

// ~QProcess ends a running child; the browser must outlive the handle instead.
class DetachableProcess : public QProcess {
 public:
  using QProcess::setProcessState;
};

// The browser's start form: no shell, the given folder, the program's environment plus
// `environment`, output to the null device.
void prepare_browser_process(QProcess& process, const std::vector<std::string>& args, const fs::path& working_folder,
                             const std::map<std::string, std::string>& environment) {
  // `args[0]` becomes the program, so an empty list is refused before anything is set.
  if (args.empty()) throw std::runtime_error("Chrome 命令行为空。");
  QStringList list;
  for (size_t i = 1; i < args.size(); ++i) list << QString::fromStdString(args[i]);
  process.setProgram(QString::fromStdString(args[0]));
  process.setArguments(list);
  process.setWorkingDirectory(QString::fromStdString(working_folder.string()));
  // An empty map sets no environment, so the child inherits the parent's. Otherwise the system
  // environment is copied and each entry is added or overwritten, such as HOME.
  if (!environment.empty()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment) env.insert(QString::fromStdString(name), QString::fromStdString(value));
    process.setProcessEnvironment(env);
  }
  // Both output channels go to the null device, so no pipe fills up with output that is never
  // read.
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
}

class QtBrowserProcess final : public BrowserProcess {
 public:
  QtBrowserProcess(const std::vector<std::string>& args, const fs::path& working_folder,
                   const std::map<std::string, std::string>& environment) {
    prepare_browser_process(process_, args, working_folder, environment);
    process_.start();
    // Waits up to 10 s for the start; a failure throws with Qt's error text, and no handle is
    // returned.
    if (!process_.waitForStarted(10000))
      throw std::runtime_error("无法启动 " + args[0] + "：" + process_.errorString().toStdString());
    pid_ = process_.processId();
  }
  ~QtBrowserProcess() override {
    // The browser outlives this handle: the window's cleanup decides whether it ends.
    if (process_.state() != QProcess::NotRunning) {
      // Forcing the NotRunning state makes ~QProcess find nothing to kill or wait for, so the
      // child keeps running.
      process_.setProcessState(QProcess::NotRunning);
    }
  }
  long long pid() const override { return pid_; }
  // Returns no value while the child runs. Once it has finished, it returns the exit code, which
  // Qt reports as 0 for a crashed process.
  std::optional<int> poll() override {
    if (process_.state() == QProcess::NotRunning) return process_.exitCode();
    // A zero timeout only collects a child that has already finished, without blocking.
    if (process_.waitForFinished(0)) return process_.exitCode();
    return std::nullopt;
  }
  void terminate() override { process_.terminate(); }
  bool wait_for_exit(int ms) override {
    // A child that has already stopped counts as exited without any wait.
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(ms);
  }

 private:
  DetachableProcess process_;
  long long pid_ = 0;
};

}  // namespace

fs::path BROWSER_RECOVERY_REQUEST_PATH() { return qiv_app_paths::USER_DATA_DIR() / "browser_recovery_request.flag"; }

// The default starter serves unless the slot is replaced, and the same slot serves both tracked
// and detached starts.
qiv::HookSlot<BrowserStarterFn>& browser_starter_slot() {
  static qiv::HookSlot<BrowserStarterFn> slot(
      [](const std::vector<std::string>& args, const fs::path& working_folder,
         const std::map<std::string, std::string>& environment, bool detached) -> std::shared_ptr<BrowserProcess> {
        // Only a tracked start returns a handle. A detached start returns nullptr, and the process
        // is not followed afterwards.
        if (!detached) return std::make_shared<QtBrowserProcess>(args, working_folder, environment);
        QProcess process;
        prepare_browser_process(process, args, working_folder, environment);
        if (!process.startDetached()) throw std::runtime_error("无法再次启动 " + args[0] + "。");
        return nullptr;
      });
  return slot;
}

std::shared_ptr<BrowserProcess> start_browser_process(const std::vector<std::string>& args,
                                                      const fs::path& working_folder,
                                                      const std::map<std::string, std::string>& environment) {
  std::shared_ptr<BrowserProcess> process = browser_starter_slot().get()(args, working_folder, environment, false);
  // A hook that returns null for a tracked start is turned into an error, so callers always get a
  // handle.
  if (!process) throw std::runtime_error("无法启动 " + (args.empty() ? std::string("Chrome") : args[0]) + "。");
  return process;
}

void start_detached_browser_process(const std::vector<std::string>& args, const fs::path& working_folder,
                                    const std::map<std::string, std::string>& environment) {
  // The returned value is ignored, because a detached start gives no handle.
  browser_starter_slot().get()(args, working_folder, environment, true);
}

void cleanup_owned_chrome(App& app, const std::string& reason) {
  std::shared_ptr<BrowserProcess> proc = app.chrome_proc;
  const long long adopted = app._chrome_adopted_pid.value_or(0);
  if (adopted != 0) {
    try {
      // Only the absence of an exception matters here. On a validation failure the adopted process
      // is left running and the failure is logged.
      ci::validate_dedicated_browser({.expected_pid = adopted});
      ci::terminate_verified_browser(static_cast<int>(adopted), app._chrome_launch_executable,
                                     app._chrome_adopted_creation_time);
      app._control_log(SECTION, {{"PID", adopted}, {"reason", reason}, {"action", "TERMINATE_VERIFIED_ADOPTED_PROCESS"}});
    } catch (const std::exception& e) {
      app._control_log(SECTION, {{"PID", adopted},
                                 {"reason", reason},
                                 {"action", "ADOPTED_IDENTITY_UNVERIFIED_NO_TERMINATE"},
                                 {"error", error_text(e)}});
    }
    // The adopted fields are cleared whether or not the termination happened, so a later cleanup
    // never retries it.
    app._chrome_adopted_pid.reset();
    app._chrome_adopted_creation_time.reset();
  }
  long long pid = 0;
  // The logged pid is the child's when it is positive, else `chrome_pid`, else 0.
  if (proc && proc->pid() > 0) pid = proc->pid();
  else if (app.chrome_pid) pid = *app.chrome_pid;
  if (!proc) {
    app._control_log(SECTION, {{"PID", pid}, {"reason", reason}, {"action", "NO_OWNED_PROCESS"}});
  } else if (const std::optional<int> exit_code = proc->poll()) {
    app._control_log(SECTION, {{"PID", pid}, {"reason", reason}, {"action", "ALREADY_EXITED"}, {"exit_code", *exit_code}});
  } else {
    app._control_log(SECTION, {{"PID", pid}, {"reason", reason}, {"action", "TERMINATE_OWNED_PROCESS"}});
    try {
      proc->terminate();
      // A wait timeout becomes an exception, caught below and logged as TERMINATE_FAILED. The
      // state below is still cleared.
      if (!proc->wait_for_exit(OWNED_EXIT_WAIT_MS))
        throw std::runtime_error("Chrome PID " + std::to_string(pid) + " 在 5 秒内没有结束。");
    } catch (const std::exception& e) {
      app._control_log(SECTION, {{"PID", pid}, {"reason", reason}, {"action", "TERMINATE_FAILED"}, {"error", error_text(e)}});
    }
  }
  // Cleared on every path, including failed terminations, so the app no longer refers to this
  // browser.
  app.chrome_proc.reset();
  app.chrome_pid.reset();
  app.chrome_hwnd.reset();
  // A hider of the launch that ended here stops at its next pass.
  app.chrome_launch_watch->launch += 1;
  app.chrome_launch_watch->pid = 0;
}

bool request_runner_browser_recovery_check(App& app) {
  // Returns false and writes nothing when there is no runner process or it has already exited.
  if (!app.auto_proc || app.auto_proc->poll().has_value()) return false;
  const fs::path flag = BROWSER_RECOVERY_REQUEST_PATH();
  fs::create_directories(flag.parent_path());
  const auto now_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The temporary name holds the process id and a nanosecond timestamp, so concurrent writers do
  // not share a file.
  const fs::path temporary = flag.parent_path() / (flag.filename().string() + "." + std::to_string(::getpid()) + "." +
                                                   std::to_string(now_ns) + ".tmp");
  try {
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << "refresh\r\n";
      out.close();
      // Closing before the check includes the final flush, so a failed write or flush throws here.
      if (!out) throw fs::filesystem_error("无法写入浏览器恢复标志", temporary, std::make_error_code(std::errc::io_error));
    }
    // Renaming within one folder replaces any existing flag, so readers see the old flag or the
    // complete new one.
    fs::rename(temporary, flag);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
  return true;
}

}  // namespace qiv_pc_control
