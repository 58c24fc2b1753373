#pragma once
// Getting a lost or unprovable page back through the control program, without touching
// the browser process: the runner numbers a request, withdraws the marker's binding,
// asks through the exchange files, waits for the answer of its own number, checks the
// answer against the live browser, closes the site tabs the new app window replaces and
// leaves the new target's execution gate pending. Also the adoption of an already
// healthy target (a safe rebind).
//
// A TargetRecoveryResult is a map: target_id, created, pid, and for a new app window
// also action "app-reinvoke", generation and window_hwnd.
#include <chrono>

#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

using qiv::Json;

inline constexpr double PC_APP_RECOVERY_RESPONSE_TIMEOUT_SECONDS = 25;
inline constexpr std::chrono::milliseconds PC_APP_RECOVERY_POLL_INTERVAL{200};

// Records `target` (a target-list entry) in the marker and makes its gate pending;
// PCPageTargetRecreateFailed "恢复target缺少有效targetId。" (nothing written) without id.
Json _accept_recovery_target(const Json& identity, const Json& target, bool created);

// The next request number: the larger of the last + 1 and the nanoseconds that the
// default clock's monotonic time gives (since boot on Linux). Numbers rise within the
// process and, the boot clock being shared, above those of earlier runner processes; a
// wall clock set back changes nothing.
long long _next_app_recovery_generation();

// The whole exchange; `identity` is the verified ChromeIdentity, the healths its
// PageTargetHealth and AppWindowHealth. Waits up to 25 s (0.2 s polls) on the default
// clock. Throws PCPageTargetRecreateFailed, and passes ChromeIdentityError and file
// errors through.
Json _request_verified_app_window_recovery(const Json& identity, const Json& target_health, const Json& app_health);

}  // namespace qiv_pc_mobile_runner
