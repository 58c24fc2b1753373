#pragma once
// Getting hold of the dedicated browser: launch it unseen and prove that the listener
// of the DevTools port is the process this window started (or the browser process it
// handed over to), or adopt a verified dedicated browser that already runs.
//
// An identity is the ChromeIdentity map of qiv_pc_chrome_identity with one in-memory
// entry more, "_qiv_newly_launched" (true when this call started the browser); it is
// never written to a file. Every step leaves its "Chrome启动" / "Chrome启动失败" /
// "Chrome身份验证" record in the control log.
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "qiv_pc_control/constants.hpp"
#include "util/clock.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_control {

class App;
struct BrowserLaunchWatch;

// The launch's own refusals (no browser, profile folder, port taken, time-out).
class ChromeLaunchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The site's root address that the app window opens ("https://<site host>/").
std::string qiv_url();

// Returns the identity a launch proved beforehand (App::_chrome_launched_identity, then
// cleared) when there is one. Else launches when nothing listens on the port, else adopts the listener when it is a
// verified dedicated browser (an adopted browser is not owned: its marker is written
// again, chrome_proc and the hand-off fields stay as they are). Throws otherwise.
qiv::Json ensure_v3_chrome_identity(App& app);

// Starts the browser with the app-mode command line at the hidden position, with a
// hider thread, then waits for its identity; a failed wait cleans up the owned browser
// ("IDENTITY_VALIDATION_FAILED") and rethrows. Throws on every refusal and failure.
qiv::Json launch_mobile_chrome(App& app, qiv::Clock& clock = qiv::default_clock());

// A browser started by start_mobile_chrome whose identity is still to be proven: what
// a wait off the GUI thread may read (copies, and the launch's atomics).
struct LaunchedBrowser {
  long long pid = 0;
  std::string executable;
  std::shared_ptr<BrowserLaunchWatch> watch;
  qiv::Clock::SteadyTime started, deadline;
  std::set<long long> windows_before;  // the window handles before the start
};

// launch_mobile_chrome in two halves on the GUI thread, for a caller that waits between
// them elsewhere: the start (every refusal and the process start), then the identity
// taken over. The second half takes the identity the wait elsewhere proved (no request
// to the browser), or without one waits here (time counted from the start) and names
// the wait's failure; a failure cleans up the owned browser.
LaunchedBrowser start_mobile_chrome(App& app, qiv::Clock& clock = qiv::default_clock());
qiv::Json finish_mobile_chrome_launch(App& app, const LaunchedBrowser& launched, std::optional<qiv::Json> proven,
                                      qiv::Clock& clock = qiv::default_clock());

// Any thread, no window state: polls the launched browser's identity until it passes
// (the identity proven, with its hand-off proof), or until its deadline or the window's
// closing (none), on the process-wide clock. A seam for tests that hold the wait.
using LaunchedBrowserWaitFn = std::optional<qiv::Json>(const LaunchedBrowser& launched);
qiv::HookSlot<LaunchedBrowserWaitFn>& launched_browser_wait_slot();

// Polls until the launched process, or a browser it verifiably handed over to, owns the
// DevTools listener and runs the launched executable; notes the launcher's exit on the
// way. After `timeout` seconds: ChromeLaunchError "Chrome PID <pid> 在 <timeout> 秒内未
// 建立专用 CDP 9333：<last failure>" (with "；initial_process exit_code=<code>" when the
// launcher had ended).
qiv::Json wait_for_launched_chrome_identity(App& app, long long expected_pid,
                                            double timeout = CHROME_IDENTITY_TIMEOUT_SECONDS,
                                            double poll_interval = CHROME_IDENTITY_POLL_SECONDS,
                                            qiv::Clock& clock = qiv::default_clock(),
                                            std::optional<qiv::Clock::SteadyTime> started = std::nullopt);

// Body of the hider thread: every 20 ms for at most 15 s (on the process-wide clock), looks for the launch's new app
// window (of the watch's pid, else `expected_pid`) and unmaps it once. Reads only the
// watch's atomics, on a window-system connection of its own; stops when the window is
// closing or the watch names another launch than `launch`. A failing pass is logged and
// the next one follows.
void hide_chrome_window_when_created(std::shared_ptr<BrowserLaunchWatch> watch, uint64_t launch,
                                     long long expected_pid, std::set<long long> before);

}  // namespace qiv_pc_control
