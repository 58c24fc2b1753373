#pragma once
// Missing page-target recovery: from the page-target health and the app-window health,
// either take the current target again (safe rebind), refuse to touch an ambiguous set
// of site pages, or have the control program re-open the app window. The browser
// process is never restarted. The session recovery is the only caller; it keeps the
// attempt count and waits the back-off between attempts.
#include <array>
#include <string_view>

#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

using qiv::Json;

inline constexpr std::array<int, 4> PC_TARGET_RECOVERY_BACKOFF_SECONDS{5, 10, 30, 60};

// Seconds to wait after failed attempt number `attempt` (1 or less: 5; 4 and more: 60).
int _target_recovery_delay(long long attempt);

enum class TargetRecoveryRoad {
  Ambiguous,          // several site pages beside a healthy window: wait and look again
  SafeRebind,         // healthy page in a healthy window: take it again
  AppWindowRecovery,  // everything else: ask the control program for a new app window
};

// The choice by the two statuses alone (exact text).
TargetRecoveryRoad _target_recovery_road(std::string_view page_target_status, std::string_view app_window_status);

// Holds _PC_TARGET_RECOVERY_LOCK for the whole recovery (released on every way out).
// Returns the TargetRecoveryResult; throws PCPageTargetAmbiguous
// "存在多个QIV Page target，禁止自动创建新target。", PCPageTargetRecreateFailed (also
// "App恢复改变了Browser PID，执行门保持关闭。"), and passes ChromeIdentityError and file
// errors through.
Json recover_missing_page_target();

}  // namespace qiv_pc_mobile_runner
