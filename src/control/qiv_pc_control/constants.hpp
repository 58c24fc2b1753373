#pragma once
// Fixed values of the control program shared by its window, timers and helpers.
#include <string_view>

namespace qiv_pc_control {

inline constexpr int API_AUTH_REFRESH_MS = 60000;
inline constexpr int API_AUTH_RETRY_MS = 30000;
inline constexpr int SUPPORT_UNREAD_POLL_MS = 30000;
inline constexpr std::string_view AUTH_STATE_VALID = "VALID";
inline constexpr std::string_view AUTH_STATE_RECHECK_PENDING = "AUTH_RECHECK_PENDING";
inline constexpr std::string_view AUTH_STATE_TERMINAL = "TERMINAL";
inline constexpr double CHROME_IDENTITY_TIMEOUT_SECONDS = 15.0;
inline constexpr double CHROME_IDENTITY_POLL_SECONDS = 0.25;
inline constexpr double APP_WINDOW_RECOVERY_TIMEOUT_SECONDS = 15.0;
inline constexpr int PC_CDP_PORT = 9333;

// Runner stop reasons used by the window itself.
inline constexpr std::string_view RUNNER_REASON_USER_STOP = "USER_STOP";
inline constexpr std::string_view RUNNER_REASON_CONTROL_SHUTDOWN = "CONTROL_SHUTDOWN";

// Layout of the main window (device pixels).
inline constexpr int MOBILE_VIEWPORT_CSS_WIDTH = 412;
inline constexpr int WINDOWS_BASE_DPI = 96;
inline constexpr int BROWSER_PANEL_EXTRA_PIXELS = 22;
inline constexpr int AUTO_LOG_PREFERRED_PIXELS = 130;
inline constexpr int AUTO_LOG_COMPACT_MIN_PIXELS = 80;

// The taskbar identity (Windows only; a no-op elsewhere).
inline constexpr std::string_view APP_USER_MODEL_ID = "QIV.PC.Mobile.V3";

}  // namespace qiv_pc_control
