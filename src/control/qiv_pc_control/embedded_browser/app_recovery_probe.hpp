#pragma once
// The worker half of the runner's app-window recovery: the browser is invoked once
// more in app mode and the probe proves that exactly one new site page and exactly
// one new app window appeared in the same browser process. It runs on a worker thread
// that shares nothing with the window but its result slot, so a result that arrives
// after the window is gone is simply dropped.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "qiv_pc_control/constants.hpp"
#include "util/clock.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_control {

inline constexpr long long APP_RECOVERY_REQUEST_MAX_AGE_SECONDS = 60;
inline constexpr size_t APP_RECOVERY_ERROR_CODE_POINTS = 240;

// Kind name, ": ", then the message cut to its first 240 code points (never bytes).
std::string recovery_error_text(const std::exception& error);

// What a recovery needs of the world besides the identity checks and the window
// listing (which go through their own slots). Replaceable per window for tests.
struct AppRecoveryOps {
  // Starts the browser once more with `args`, detached: neither kept nor waited for.
  // Throws std::runtime_error when it cannot be started.
  std::function<void(const std::vector<std::string>& args, const std::filesystem::path& working_folder,
                     const std::map<std::string, std::string>& environment)>
      reinvoke;
  std::shared_ptr<qiv::Clock> clock;  // none: the process-wide clock
  double timeout_seconds = APP_WINDOW_RECOVERY_TIMEOUT_SECONDS;
  double poll_seconds = CHROME_IDENTITY_POLL_SECONDS;

  qiv::Clock& use_clock() const { return clock ? *clock : qiv::default_clock(); }
};
// Detached start through the platform's process facility.
AppRecoveryOps default_app_recovery_ops();

// Everything the probe reads, gathered on the GUI thread.
struct AppRecoveryProbeInput {
  qiv::Json request;                       // a copy of the AppRecoveryRequest
  std::string site_host;                   // only https pages of this host count
  std::string site_url;                    // what the app window opens
  std::pair<int, int> hidden_position{0, 0};
  AppRecoveryOps ops;
};

// The proven AppRecoveryProbeResult {generation, "PROBED", pid, target_id, window_hwnd,
// pair_verified true}; throws on every failure (identity errors as ChromeIdentityError,
// the probe's own as std::runtime_error with the messages of the exchange).
qiv::Json perform_app_window_recovery_probe(const AppRecoveryProbeInput& input);

// The non-empty entries of the request's old_hwnds as whole numbers; throws
// std::invalid_argument for an entry that cannot be read (it may name a window that
// must stay out).
std::set<long long> recovery_old_hwnds(const qiv::Json& request);

// Invokes the browser once more (input.ops.reinvoke) and polls every poll_seconds
// until exactly one site page whose id is not in `old_targets` and exactly one app
// window of `expected_pid` that is not in `old_windows` exist; throws on a changed
// browser, on two new pages or windows, and after timeout_seconds.
struct NewAppWindow {
  std::string target_id;
  long long hwnd = 0;
};
NewAppWindow reinvoke_and_prove_new_app_window(long long expected_pid, const std::set<std::string>& old_targets,
                                               const std::set<long long>& old_windows,
                                               const AppRecoveryProbeInput& input);

// The failed AppRecoveryProbeResult for `request`: {generation, "FAIL", error}.
qiv::Json failed_app_recovery_result(const qiv::Json& request, const std::exception& error);

// The one worker's result slot, shared by the worker thread and the window.
class AppRecoveryWorker {
 public:
  bool finished() const;
  // The result once the worker finished (taken once), else none.
  std::optional<qiv::Json> take_result();
  void store(qiv::Json result);

 private:
  mutable std::mutex mutex_;
  bool finished_ = false;
  std::optional<qiv::Json> result_;
};

// Runs the probe on a detached thread (it never holds the process open at exit) and
// stores the proven or failed result as its last act. Throws std::system_error when
// no thread can be started.
std::shared_ptr<AppRecoveryWorker> start_app_recovery_worker(AppRecoveryProbeInput input);

}  // namespace qiv_pc_control
