#pragma once
// Ending the browser this window is responsible for, and the flag that asks a running
// runner to look at its browser again.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qiv_pc_control/app_parts.hpp"
#include "util/hook_slot.hpp"

namespace qiv_pc_control {

class App;

// USER_DATA_DIR / "browser_recovery_request.flag"; its content is "refresh\r\n".
std::filesystem::path BROWSER_RECOVERY_REQUEST_PATH();

// Ends the browser this window started (SIGTERM, then up to 5 s for its end) and a
// browser it was handed over to, the latter only when its identity, executable and
// start time are proven again. Never ends anything else, never throws for a failed
// termination; afterwards chrome_proc, chrome_pid, chrome_hwnd and the hand-off
// fields are empty. Each outcome is one "Chrome清理" control-log record.
void cleanup_owned_chrome(App& app, const std::string& reason);

// While the runner runs: writes the flag through a temporary file and one rename
// (no partial flag is ever visible) and answers true; otherwise writes nothing and
// answers false. File-system errors reach the caller after the temporary file is gone.
bool request_runner_browser_recovery_check(App& app);

// A started browser process (QProcess, no shell, output to the null device), with the
// program's environment plus `environment`. Throws std::runtime_error when it cannot
// be started.
std::shared_ptr<BrowserProcess> start_browser_process(const std::vector<std::string>& args,
                                                      const std::filesystem::path& working_folder,
                                                      const std::map<std::string, std::string>& environment = {});

// The same start form, detached: the process is neither kept nor waited for (a second
// invocation that hands its work to the running browser and ends). Throws
// std::runtime_error when it cannot be started.
void start_detached_browser_process(const std::vector<std::string>& args, const std::filesystem::path& working_folder,
                                    const std::map<std::string, std::string>& environment = {});

// Both starts go through this slot (looked up at each start): `detached` chooses the
// form, and a detached start answers null. The initial value starts the process.
using BrowserStarterFn = std::shared_ptr<BrowserProcess>(const std::vector<std::string>& args,
                                                         const std::filesystem::path& working_folder,
                                                         const std::map<std::string, std::string>& environment,
                                                         bool detached);
qiv::HookSlot<BrowserStarterFn>& browser_starter_slot();

}  // namespace qiv_pc_control
