#pragma once
// The dedicated browser's command line and the spot off the desktop where its first
// window opens.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qiv_pc_control {

inline constexpr int MOBILE_CHROME_WIDTH = 560;
inline constexpr int MOBILE_CHROME_HEIGHT = 900;
inline constexpr const char* MOBILE_CHROME_UA =
    "Mozilla/5.0 (Linux; Android 14; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/153.0.0.0 Mobile "
    "Safari/537.36";

struct VirtualScreen {
  int left = 0, top = 0, width = 1, height = 1;
};

// One desktop size further out, above and left of the whole virtual screen, so that
// the whole window lies off it (1920x1080 at the origin gives -2480,-1980).
std::pair<int, int> hidden_chrome_launch_position(const VirtualScreen& screen);
// The virtual screen of the default display (the root window on X11); 1x1 at the
// origin without one.
VirtualScreen current_virtual_screen();

// Switches a deployment adds for its site and machine: a --host-resolver-rules value
// that points the site's name at a local server, and, when running as root, the
// switches Chromium then demands (--no-sandbox --test-type).
struct ChromeLaunchExtras {
  std::string host_resolver_rules;
  bool as_root = false;
};

// Optional deployment settings of the dedicated browser, for a site that the machine's
// name service does not know (the simulator):
//   QIV_SITE_ADDRESS  "host:port" or "[v6]:port" where the site's host name is reached
//                     (the browser gets --host-resolver-rules=MAP <site host> <address>);
//   QIV_BROWSER_HOME  an absolute folder given to the browser as HOME (its NSS database
//                     there decides which certificate authorities it trusts).
// Run as root, the browser also gets --no-sandbox --test-type, without which Chromium
// refuses to start. Throws std::invalid_argument naming the variable for a value of
// another form.
ChromeLaunchExtras chrome_launch_extras();
// The environment changes of the browser process (HOME), empty without the setting.
std::map<std::string, std::string> chrome_launch_environment();

// The dedicated browser's executable, or none. Windows: chrome.exe in the two Program
// Files folders, then "chrome.exe" and "chrome" on the search path. Linux: the browser
// image itself (/usr/lib/chromium/chromium), never the /usr/bin wrapper script, whose
// shell would be the launched process.
std::optional<std::filesystem::path> chrome_path();

// The app-mode command line: executable, DevTools port and address, the dedicated
// profile, the quiet-start and no-throttling switches, window size and position,
// the phone user agent, then --app=<site>. Platform switches (the window class on
// Linux) and `extras` go right before --app= so that a second invocation with the
// same list carries them; without them the list has exactly 15 items.
std::vector<std::string> mobile_chrome_app_args(const std::string& chrome, const std::string& site_url,
                                                std::pair<int, int> hidden_position,
                                                const ChromeLaunchExtras& extras = {});

}  // namespace qiv_pc_control
