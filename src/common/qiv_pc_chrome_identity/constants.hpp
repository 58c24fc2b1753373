#pragma once
// Dedicated Chrome identity: the frame every part of the module shares. The
// dedicated browser is reached only on the fixed DevTools port on the IPv4 loopback
// address and runs on its own profile folder; the identity marker and the app-window
// recovery exchange files are the only other things the two programs share about it.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qiv_pc_chrome_identity {

using Path = std::filesystem::path;

// The dedicated browser's remote-debugging port and the base of its DevTools HTTP
// endpoints (plain HTTP, always the address 127.0.0.1, never a name).
inline constexpr int PC_CDP_PORT = 9333;
inline constexpr std::string_view PC_CDP_BASE = "http://127.0.0.1:9333";

// Folders and files, read from the program's paths (computed once there).
Path PROFILE_DIR();                 // the dedicated browser's --user-data-dir
Path IDENTITY_PATH();               // PROFILE_DIR / "v3_chrome_identity.json"
Path APP_RECOVERY_REQUEST_PATH();   // user data folder / "app_window_recovery_request.json"
Path APP_RECOVERY_RESPONSE_PATH();  // user data folder / "app_window_recovery_response.json"

// Page-target health statuses.
inline constexpr std::string_view PAGE_TARGET_HEALTHY = "HEALTHY";
inline constexpr std::string_view PAGE_TARGET_EMPTY = "EMPTY";
inline constexpr std::string_view PAGE_TARGET_STALE_MARKER = "STALE_MARKER";
inline constexpr std::string_view PAGE_TARGET_AMBIGUOUS = "AMBIGUOUS";
inline constexpr std::string_view PAGE_TARGET_STARTUP_TRANSITION = "STARTUP_TRANSITION";

// App-window health statuses.
inline constexpr std::string_view APP_WINDOW_HEALTHY = "HEALTHY";
inline constexpr std::string_view APP_WINDOW_MISSING = "MISSING";
inline constexpr std::string_view APP_WINDOW_UNVERIFIED = "UNVERIFIED";
inline constexpr std::string_view APP_WINDOW_STALE_BINDING = "STALE_BINDING";

// Every refusal of an identity check: one Chinese message for the user and the logs.
class ChromeIdentityError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qiv_pc_chrome_identity
