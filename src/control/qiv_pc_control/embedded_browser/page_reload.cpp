/*
 * Carries out the two embedded-browser operations. Re-embedding clears the embedded window, marks
 * the next window for a hidden reveal and starts open_mobile_browser again. Refreshing validates
 * the dedicated browser and picks the first site page from the identity's "targets" array. It
 * sends Page.reload on that page's DevTools socket and then records the window and page in the
 * identity marker. Every error in a refresh ends in one warning box.
 */
#include "qiv_pc_control/embedded_browser/page_reload.hpp"

#include <stdexcept>
#include <string>

#include "platform/websocket.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/embedded_browser/browser_launch.hpp"
#include "qiv_pc_control/embedded_browser/open_browser.hpp"
#include "qiv_pc_control/embedded_browser/window_embedding.hpp"
#include "util/json_file.hpp"
#include "util/url.hpp"

namespace qiv_pc_control {

namespace ci = qiv_pc_chrome_identity;

namespace {

constexpr double kReloadConnectTimeout = 8.0;

// The first target whose address has exactly the site's host name (type and scheme
// are not looked at).
const qiv::Json* first_site_page(const qiv::Json& targets) {
  // The site's host name is read once for the whole scan. A target that is not an object, or has
  // no string "url", is compared through an empty address.
  const std::string site = qiv::url::hostname(qiv_url());
  if (!targets.is_array()) return nullptr;
  for (const qiv::Json& target : targets) {
    const std::string url = target.is_object() && target.contains("url") && target["url"].is_string()
                                ? target["url"].get<std::string>()
                                : std::string();
    if (qiv::url::hostname(url) == site) return &target;
  }
  return nullptr;
}

std::string text_field(const qiv::Json& target, const char* key) {
  const auto it = target.find(key);
  // A missing or non-string field is a runtime_error, and its text becomes the warning, e.g. "页面缺少
  // id。".
  if (it == target.end() || !it->is_string()) throw std::runtime_error(std::string("页面缺少 ") + key + "。");
  return it->get<std::string>();
}

}  // namespace

void reembed_mobile_browser(App& app) {
  // Both are set before opening so that the next window stays unmapped in every sizing pass until
  // reveal_embedded_chrome finds it aligned.
  app.chrome_hwnd.reset();
  app.chrome_reveal_pending = true;
  show_browser_loading(app);
  app.parts.open_mobile_browser(app);
}

void refresh_mobile_browser(App& app) {
  try {
    ci::BrowserDemand demand;
    demand.expected_pid = app.chrome_pid;
    // With the marker and the window both demanded, a browser without them is refused before
    // anything is sent.
    demand.require_marker = true;
    demand.require_window = true;
    const qiv::Json identity = ci::validate_dedicated_browser(demand);
    // A missing "targets" becomes an empty array, which ends in the "no page" error below.
    const qiv::Json targets = identity.value("targets", qiv::Json::array());
    const qiv::Json* page = first_site_page(targets);
    if (!page) throw std::runtime_error("没有找到 PC 手机模式页面。");
    const std::string socket_url = text_field(*page, "webSocketDebuggerUrl");
    const std::string target_id = text_field(*page, "id");
    {
      // The socket lives only in this block, so it is closed before the marker is written. The
      // reply to id 1 is never read.
      auto ws = qiv::platform::websocket_connect(socket_url, kReloadConnectTimeout);
      ws->send_text(qiv::Json{{"id", 1}, {"method", "Page.reload"}, {"params", {{"ignoreCache", false}}}}.dump());
      ws->close();
    }
    ci::MarkerUpdate update;
    // An update made while no window is embedded carries only the page id.
    if (app.chrome_hwnd) update.window_hwnd = static_cast<long long>(*app.chrome_hwnd);
    update.target_id = target_id;
    ci::write_identity_marker(identity, update);
  } catch (const std::exception& error) {
    app.prompts.show_warning(app.root, "刷新失败", error.what());
  }
}

}  // namespace qiv_pc_control
