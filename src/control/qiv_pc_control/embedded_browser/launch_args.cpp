/*
 * Builds the parts of a dedicated browser launch: the executable location, the off-screen first
 * position derived from the virtual screen size, and the app-mode argument list. It also builds
 * optional resolver and root switches and a HOME override, both read from environment settings.
 * The functions share no state. `mobile_chrome_app_args` takes the results of
 * `hidden_chrome_launch_position` and `chrome_launch_extras` as parameters. Malformed settings
 * throw before any argument list is built.
 */
#include "qiv_pc_control/embedded_browser/launch_args.hpp"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "platform/process_identity.hpp"
#include "platform/window_tree.hpp"
#include "qiv_pc_chrome_identity/constants.hpp"
#include "util/regex.hpp"
#include "util/settings.hpp"

#ifndef _WIN32
#include <xcb/xcb.h>
#endif

namespace qiv_pc_control {

std::pair<int, int> hidden_chrome_launch_position(const VirtualScreen& screen) {
  // Sizes are clamped to at least 1. A reported 0x0 screen at the origin therefore still gives
  // -561,-901, fully off the desktop.
  const int width = std::max(1, screen.width);
  const int height = std::max(1, screen.height);
  // The shift is one screen width plus one window width left of the screen's left edge. With left
  // -1280 and width 3200, x is -1280-3200-560 = -5040.
  return {screen.left - width - MOBILE_CHROME_WIDTH, screen.top - height - MOBILE_CHROME_HEIGHT};
}

VirtualScreen current_virtual_screen() {
  // On Windows nothing below runs, so the result stays 1x1 at 0,0. On X11, left and top stay 0
  // because the root window starts at the origin.
  VirtualScreen out;
#ifndef _WIN32
  int screen_number = 0;
  // A null display name makes xcb use the DISPLAY environment variable and report its default
  // screen number.
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  // `xcb_connect` returns an object even on failure, so the error state is tested; on error the
  // 1x1 default is kept.
  if (c && !xcb_connection_has_error(c)) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps the roots iterator to the default screen; if fewer screens exist, `rem` reaches 0 and
    // the default size is kept.
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (it.rem) {
      out.width = it.data->width_in_pixels;
      out.height = it.data->height_in_pixels;
    }
  }
  // The connection is released even in its error state, since xcb allocates it either way.
  if (c) xcb_disconnect(c);
#endif
  return out;
}

std::vector<std::string> mobile_chrome_app_args(const std::string& chrome, const std::string& site_url,
                                                std::pair<int, int> hidden_position,
                                                const ChromeLaunchExtras& extras) {
  namespace ci = qiv_pc_chrome_identity;
  // `args[0]` is the executable itself, and the process starter uses the rest as its arguments.
  std::vector<std::string> args = {
      chrome,
      "--remote-debugging-port=" + std::to_string(ci::PC_CDP_PORT),
      "--remote-debugging-address=127.0.0.1",
      "--user-data-dir=" + ci::PROFILE_DIR().string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-features=TranslateUI",
      "--disable-background-mode",
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-renderer-backgrounding",
      "--window-size=" + std::to_string(MOBILE_CHROME_WIDTH) + "," + std::to_string(MOBILE_CHROME_HEIGHT),
      "--window-position=" + std::to_string(hidden_position.first) + "," + std::to_string(hidden_position.second),
      std::string("--user-agent=") + MOBILE_CHROME_UA,
  };
  // Added only where this platform defines a window class switch; elsewhere the string is empty.
  if (!qiv::platform::BROWSER_WINDOW_CLASS_SWITCH.empty())
    args.emplace_back(qiv::platform::BROWSER_WINDOW_CLASS_SWITCH);
  if (!extras.host_resolver_rules.empty()) args.push_back("--host-resolver-rules=" + extras.host_resolver_rules);
  if (extras.as_root) {
    args.emplace_back("--no-sandbox");
    args.emplace_back("--test-type");
  }
  // Kept last, so every optional switch above comes before the site URL.
  args.push_back("--app=" + site_url);
  return args;
}

ChromeLaunchExtras chrome_launch_extras() {
  ChromeLaunchExtras extras;
  // A blank or unset value leaves `host_resolver_rules` empty, and no resolver switch is added.
  const std::string address = qiv::settings::env_stripped("QIV_SITE_ADDRESS");
  if (!address.empty()) {
    // One address only: the value lands inside the browser's resolver rule list, where a
    // comma or a blank would add rules of its own.
    static const qiv::Regex form(R"(([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\]):[0-9]{1,5})");
    if (!form.fullmatch(address))
      throw std::invalid_argument("QIV_SITE_ADDRESS 格式无效（应为 主机:端口）：" + address);
    extras.host_resolver_rules = "MAP " + qiv::settings::site_host() + " " + address;
  }
#ifndef _WIN32
  // Only an effective user id of 0 sets it; on Windows it always stays false.
  extras.as_root = ::geteuid() == 0;
#endif
  return extras;
}

std::map<std::string, std::string> chrome_launch_environment() {
  std::map<std::string, std::string> env;
  const std::string home = qiv::settings::env_stripped("QIV_BROWSER_HOME");
  // With no setting, the map is empty and the browser process keeps the inherited environment
  // unchanged.
  if (home.empty()) return env;
  // A relative folder would resolve against the browser's working folder, so it is rejected with
  // the variable named.
  if (!std::filesystem::path(home).is_absolute())
    throw std::invalid_argument("QIV_BROWSER_HOME 必须是绝对路径：" + home);
  env["HOME"] = home;
  return env;
}

std::optional<std::filesystem::path> chrome_path() {
  namespace fs = std::filesystem;
#ifdef _WIN32
  for (const char* candidate : {"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                                "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe"}) {
    if (fs::exists(candidate)) return fs::path(candidate);
  }
  // The executable search path: "chrome.exe" first, then "chrome" with each PATHEXT
  // extension.
  const std::string path = qiv::settings::env("PATH").value_or("");
  // When PATHEXT is unset, the usual four executable extensions are tried.
  const std::string exts = qiv::settings::env("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD");
  // Every PATH folder is searched for chrome.exe before any folder is tried for chrome plus an
  // extension. So B\chrome.exe wins over an earlier A\chrome.cmd.
  for (const std::string& name : {std::string("chrome.exe"), std::string("chrome")}) {
    for (const std::string& dir : qiv::text::split(path, ";")) {
      // Empty entries, such as those from ";;" or a trailing ";", are skipped rather than searched
      // as the current folder.
      if (dir.empty()) continue;
      if (name == "chrome.exe" && fs::exists(fs::path(dir) / name)) return fs::path(dir) / name;
      if (name == "chrome")
        for (const std::string& ext : qiv::text::split(exts, ";"))
          if (!ext.empty() && fs::exists(fs::path(dir) / (name + ext))) return fs::path(dir) / (name + ext);
    }
  }
  return std::nullopt;
#else
  const fs::path image(qiv::platform::BROWSER_EXECUTABLE);
  // `access` tests execute permission for the real user id; a missing or non-executable image
  // gives no path.
  if (::access(image.c_str(), X_OK) == 0) return image;
  return std::nullopt;
#endif
}

}  // namespace qiv_pc_control
