#pragma once
// The phone mode's lowest layer: the Android Debug Bridge program (`adb`) run as a
// child process with a time-out, the phone's readiness, the forward of 127.0.0.1:9222
// to the phone Chrome's DevTools socket, starting Chrome on the site's home page, and
// the ladder that brings the DevTools target list back. No credential ever goes to
// `adb`. Every fixed wait runs on qiv::default_clock().
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

inline constexpr const char* ADB_LOCAL_PORT = "tcp:9222";
inline constexpr const char* ADB_REMOTE_SOCKET = "localabstract:chrome_devtools_remote";
inline constexpr const char* PHONE_CHROME_PACKAGE = "com.android.chrome";
inline constexpr const char* ANDROID_VIEW_ACTION = "android.intent.action.VIEW";
inline constexpr const char* ADB_MISSING_LINE = "[ADB] 找不到 adb.exe。新电脑请先双击 SETUP_NEW_PC.cmd。";

// A fixed wait of the phone mode, on qiv::default_clock().
void phone_pause(double seconds);

// The site's home page: the site's base address + "/".
std::string QIV_HOME_URL();

// The program folder's platform-tools/adb.exe, the older fixed Windows folder, then
// "adb.exe" and "adb" on PATH; nothing found: the program-folder path.
std::string _find_adb_exe();
// The path found at its first use after the engine was loaded, then kept for the
// process (tests may set another).
std::string ADB_EXE();
void set_ADB_EXE(std::string path);

// A text quoted as one word for the phone's shell, which gets `adb shell`'s arguments
// joined into one command line.
std::string phone_shell_word(const std::string& text);

bool _run_adb(const std::vector<std::string>& args, double timeout = 12);
std::pair<bool, std::string> _adb_capture(const std::vector<std::string>& args, double timeout = 12);
std::tuple<bool, std::string, std::string> _adb_text(const std::vector<std::string>& args, double timeout = 12);

bool _adb_device_ready();
bool _rebuild_cdp_forward();
bool _launch_qiv_chrome();
void _restart_chrome_for_cdp();
// The page targets of CDP_JSON_URL(), in list order; throws on any fetch or parse failure.
qiv::Json _cdp_targets();
bool _ensure_cdp_available();

}  // namespace qiv_rule_runner_v3_5_auto
