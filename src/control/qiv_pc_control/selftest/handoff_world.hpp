#pragma once
// The simulated world of the browser hand-off self-test: one browser process on the
// DevTools port, its launcher, its app window and the browser host, the DevTools
// endpoints, the identity marker and one clock, all in memory. Nothing here reaches a
// real process, file, window system or network; every fake reads `state` at the
// moment of each call, so a change of `state` shows at the next call.
//
// Keys of `state` (a missing key means its default):
//   "pid" (3780): the browser process that listens on 127.0.0.1:9333 and owns window
//     888; its parent is always the launcher, 6800;
//   "executable" (the dedicated browser's executable) and "profile" (PROFILE_DIR): the
//     process's image and its --user-data-dir;
//   "listener" (true): false leaves the listening-socket table empty;
//   "listener_address" ("127.0.0.1"): the local address of the one LISTEN row;
//   "listener_owned" (true): false makes that row one that no process holds;
//   "browser" ("Chrome/153.0"): the Browser text of /json/version;
//   "creation_time" (123456): the start time of the process.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process_identity.hpp"
#include "platform/window_tree.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "util/clock.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_control {
class App;
}

namespace qiv_pc_control::selftest {

inline constexpr long long SMOKE_LAUNCHER_PID = 6800;
inline constexpr long long SMOKE_BROWSER_PID = 3780;
inline constexpr long long SMOKE_WINDOW = 888;
inline constexpr long long SMOKE_HOST_WINDOW = 999;
// A window of another program, which no operation of the window may touch.
inline constexpr long long SMOKE_FOREIGN_WINDOW = 777;
inline constexpr long long SMOKE_FOREIGN_PID = 4242;
inline constexpr uint64_t SMOKE_CREATION_TIME = 123456;
// Show commands as recorded in `shown`.
inline constexpr int SMOKE_HIDE = 0;
inline constexpr int SMOKE_SHOW = 1;

// Raises std::runtime_error "CHROME_HANDOFF_SMOKE_" + reason unless `condition`.
void require(bool condition, const std::string& reason);

// A process handle the simulated system handed out: which process, whether it may end
// it, and its serial (the number of handles made before it in the run).
struct SmokeHandle {
  int pid = 0;
  bool for_termination = false;
  long long serial = 0;
  bool operator==(const SmokeHandle&) const = default;
};

// A replaced entry point, and whether the very binding found there is back.
struct RestoreRecord {
  std::string owner;
  std::string name;
  std::function<bool()> is_back;
};

class HandoffWorld {
 public:
  static std::shared_ptr<HandoffWorld> make();

  // Recorders: made empty with the world; `state`, `logs` and the clock are reset at
  // every scenario, the rest accumulates unless a scenario empties it.
  std::map<std::string, std::string> scenarios;
  std::vector<std::string> unsafe_calls;
  std::vector<RestoreRecord> restored;
  qiv::Json state = qiv::Json::object();
  std::vector<std::pair<std::string, qiv::Json>> logs;  // (section, fields as a map)
  std::vector<std::pair<long long, int>> shown;          // (window, show command)
  std::vector<long long> markers;                        // browser pid of every marker write
  std::vector<SmokeHandle> terminated, handles, closed_handles;
  std::map<long long, long long> parent;                 // child window -> parent window
  const std::shared_ptr<qiv::FakeClock> clock = std::make_shared<qiv::FakeClock>();

  // Records "UNEXPECTED_EFFECT", then raises std::runtime_error
  // "CHROME_HANDOFF_SMOKE_UNEXPECTED_EFFECT".
  [[noreturn]] void forbidden();

  // The configured facts.
  long long browser_pid() const;
  std::string executable() const;
  uint64_t creation_time() const;
  // argv of the simulated browser process.
  std::vector<std::string> browser_argv() const;

  // Seconds on the clock since the last reset_clock().
  void reset_clock();
  double clock_seconds() const;

  // The fakes, bound to this world.
  std::shared_ptr<qiv::platform::ProcessApi> process_api();
  std::shared_ptr<qiv::platform::WindowApi> window_api();
  qiv::Json cdp_json(const std::string& path);
  qiv::Json read_marker() const;
  qiv::Json write_marker(const qiv::Json& identity);

  // A window whose constructor never ran, holding a launcher (pid 6800) that reports
  // `exit_status` (none: still running), chrome_pid 6800 and the dedicated browser's
  // executable as its launch executable; its control log goes to `logs`, its timers
  // arm nothing, its browser host is window 999 and no recovery is in progress.
  std::unique_ptr<App> app_instance(std::optional<int> exit_status);

 private:
  HandoffWorld() = default;
  SmokeHandle handle_of(const qiv::platform::ProcessHandle& handle) const;
  bool window_exists(long long hwnd) const;

  std::shared_ptr<qiv::platform::ProcessApi> process_api_;
  std::shared_ptr<qiv::platform::WindowApi> window_api_;
  qiv::Clock::SteadyTime clock_origin_ = clock->monotonic();

  friend class SimulatedProcessApi;
  friend class SimulatedWindowApi;
};

}  // namespace qiv_pc_control::selftest
