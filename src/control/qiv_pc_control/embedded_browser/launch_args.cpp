#include "qiv_pc_control/embedded_browser/launch_args.hpp"

#include <algorithm>

#include "platform/window_tree.hpp"
#include "qiv_pc_chrome_identity/constants.hpp"

#ifndef _WIN32
#include <xcb/xcb.h>
#endif

namespace qiv_pc_control {

std::pair<int, int> hidden_chrome_launch_position(const VirtualScreen& screen) {
  const int width = std::max(1, screen.width);
  const int height = std::max(1, screen.height);
  return {screen.left - width - MOBILE_CHROME_WIDTH, screen.top - height - MOBILE_CHROME_HEIGHT};
}

VirtualScreen current_virtual_screen() {
  VirtualScreen out;
#ifndef _WIN32
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (c && !xcb_connection_has_error(c)) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (it.rem) {
      out.width = it.data->width_in_pixels;
      out.height = it.data->height_in_pixels;
    }
  }
  if (c) xcb_disconnect(c);
#endif
  return out;
}

std::vector<std::string> mobile_chrome_app_args(const std::string& chrome, const std::string& site_url,
                                                std::pair<int, int> hidden_position,
                                                const ChromeLaunchExtras& extras) {
  namespace ci = qiv_pc_chrome_identity;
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
  if (!qiv::platform::BROWSER_WINDOW_CLASS_SWITCH.empty())
    args.emplace_back(qiv::platform::BROWSER_WINDOW_CLASS_SWITCH);
  if (!extras.host_resolver_rules.empty()) args.push_back("--host-resolver-rules=" + extras.host_resolver_rules);
  if (extras.as_root) {
    args.emplace_back("--no-sandbox");
    args.emplace_back("--test-type");
  }
  args.push_back("--app=" + site_url);
  return args;
}

}  // namespace qiv_pc_control
