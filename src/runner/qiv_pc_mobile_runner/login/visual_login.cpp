/*
 * Infers login-screen points from a screenshot and clicks and types at them, behind one
 * process-wide switch and one cached geometry. _pc_visual_login_geometry checks the switch and
 * reuses a cached result younger than max_age. Otherwise it reads the page title, and only on a
 * "welcome" title does it take a screenshot, scan it for the green button and convert the button's
 * pixel box into CSS points. _pc_visual_submit_login consumes those points. It clicks, clears and
 * types each field, clicks the login point, then empties the cache so the next geometry call scans
 * again.
 */
#include "qiv_pc_mobile_runner/login/visual_login.hpp"

#include <atomic>
#include <stdexcept>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "qiv_pc_mobile_runner/login/green_button_scan.hpp"
#include "qiv_pc_mobile_runner/login/input.hpp"
#include "util/base64.hpp"
#include "util/clock.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {

using qiv::Json;
using qiv::json::is_set;
using qiv::json::member;
using qiv_single_bet_test_v1_5::cdp_call;

namespace {

// Atomic, so the switch can be set and read from different threads without a data race.
std::atomic<bool> g_enabled{PC_VISUAL_COORDINATE_LOGIN_ENABLED};

double number_or_zero(const Json& v) { return v.is_number() ? v.get<double>() : 0.0; }

// Steps 4.1 to 4.4 of the geometry: screenshot, scan, CSS points.
Json scan_screen(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const std::string& title) {
  const Json shot = cdp_call(ws, "Page.captureScreenshot",
                             Json{{"format", "png"},
                                  {"fromSurface", true},
                                  {"captureBeyondViewport", false},
                                  {"optimizeForSpeed", true}},
                             pending, 12);
  const Json& data = member(shot, "data");
  // A missing or empty data field throws. The geometry caller turns that into an "UNKNOWN" result.
  if (!data.is_string() || data.get_ref<const std::string&>().empty()) {
    throw std::runtime_error("Page.captureScreenshot没有返回data");
  }
  Json result = _pc_png_scan_green_button(qiv::base64::decode_lenient(data.get<std::string>()));
  result["title"] = title;
  // Any scan state other than "DETECTED" is returned as scanned, without reading layout metrics or
  // adding css points.
  if (result["state"] != "DETECTED") return result;
  const Json metrics = cdp_call(ws, "Page.getLayoutMetrics", Json::object(), pending, 6);
  const Json* view = nullptr;
  // The first viewport record present in this order is used, so the CSS visual viewport is
  // preferred over the layout ones.
  for (const char* key : {"cssVisualViewport", "visualViewport", "cssLayoutViewport", "layoutViewport"}) {
    if (is_set(member(metrics, key))) {
      view = &member(metrics, key);
      break;
    }
  }
  const double css_w = view ? number_or_zero(member(*view, "clientWidth")) : 0.0;
  const double css_h = view ? number_or_zero(member(*view, "clientHeight")) : 0.0;
  if (css_w <= 0 || css_h <= 0) throw std::runtime_error("无法取得CSS viewport尺寸");
  // Screenshot pixels per CSS pixel. For example, a 1600 px wide image over an 800 px clientWidth
  // gives sx = 2, so a button centre at image x = 800 maps to CSS x = 400.
  const double sx = result["imageWidth"].get<double>() / css_w;
  const double sy = result["imageHeight"].get<double>() / css_h;
  const Json& b = result["button"];
  const double cx = b["cx"].get<double>(), cy = b["cy"].get<double>(), h = b["h"].get<double>();
  auto point = [](double x, double y) { return Json{{"x", x}, {"y", y}}; };
  // All three points share the button's x. The field points sit 2.64 and 1.32 button heights above
  // its centre. Example: cy = 600, h = 40, sy = 2 gives username y = (600 − 105.6) / 2 = 247.2,
  // password y = (600 − 52.8) / 2 = 273.6, and login y = 300.
  result["css"] = Json{{"username", point(cx / sx, (cy - 2.64 * h) / sy)},
                       {"password", point(cx / sx, (cy - 1.32 * h) / sy)},
                       {"login", point(cx / sx, cy / sy)}};
  return result;
}

}  // namespace

bool pc_visual_coordinate_login_enabled() { return g_enabled.load(); }
void set_pc_visual_coordinate_login_enabled(bool enabled) { g_enabled.store(enabled); }

PCVisualLoginCache& _PC_VISUAL_LOGIN_CACHE() {
  static PCVisualLoginCache cache;
  return cache;
}

Json _pc_visual_login_geometry(qiv::platform::WebSocket& ws, PendingEventQueue* pending, double max_age) {
  // A disabled switch returns before any browser traffic and leaves the cache untouched.
  if (!pc_visual_coordinate_login_enabled()) {
    return Json{{"state", "DISABLED"}, {"error", "green-button coordinate inference is disabled"}};
  }
  PCVisualLoginCache& cache = _PC_VISUAL_LOGIN_CACHE();
  const double now = qiv::default_clock().unix_seconds();
  // A non-null cached result is reused while its age is at most max_age, including "NOT_DETECTED"
  // and "UNKNOWN" results. Example: cached at 100.0 with max_age 0.8, a call at 100.7 reuses it
  // and a call at 100.9 scans again.
  if (!cache.result.is_null() && now - cache.time <= max_age) return cache.result;
  const std::string title = _pc_page_title(ws, pending);
  Json result;
  // The title is compared case-insensitively, so "Welcome" and "WELCOME" both lead to a scan.
  if (qiv::text::lower(title) != "welcome") {
    result = Json{{"state", "NOT_DETECTED"}, {"title", title}};
  } else {
    try {
      result = scan_screen(ws, pending, title);
    } catch (const std::exception& e) {
      // The error text is cut to its first 180 characters and prefixed with the error kind.
      result = Json{{"state", "UNKNOWN"},
                    {"title", title},
                    {"error", error_kind_name(e) + ": " + qiv::text::slice(e.what(), 0, 180)}};
    }
  }
  // Every outcome past the switch check is cached, including failures, so repeated calls within
  // max_age do not retry a failed scan.
  cache.time = now;
  cache.result = result;
  return result;
}

void _pc_visual_click(qiv::platform::WebSocket& ws, PendingEventQueue* pending, double x, double y) {
  _pc_click_box(ws, pending, Json{{"x", x}, {"y", y}});
}

bool _pc_visual_submit_login(qiv::platform::WebSocket& ws, PendingEventQueue* pending,
                             const qiv_credentials::SiteCredentials& saved, const Json& geometry) {
  if (!pc_visual_coordinate_login_enabled()) throw std::runtime_error("绿色按钮比例坐标登录方案已禁用");
  const Json& css = member(geometry, "css");
  const Json& user = member(css, "username");
  const Json& password = member(css, "password");
  const Json& login = member(css, "login");
  // The check runs before any click, so an incomplete geometry types nothing.
  if (!is_set(user) || !is_set(password) || !is_set(login)) throw std::runtime_error("屏幕登录几何不完整");
  auto click = [&](const Json& p) {
    _pc_visual_click(ws, pending, number_or_zero(member(p, "x")), number_or_zero(member(p, "y")));
  };
  click(user);
  // A short pause lets focus settle on the clicked field. Clearing it first keeps insertText from
  // appending to earlier text.
  runner_sleep(0.15);
  _pc_clear_focused(ws, pending);
  cdp_call(ws, "Input.insertText", Json{{"text", saved.username}}, pending, 6);
  click(password);
  runner_sleep(0.15);
  _pc_clear_focused(ws, pending);
  cdp_call(ws, "Input.insertText", Json{{"text", saved.password}}, pending, 6);
  runner_sleep(0.15);
  click(login);
  // The cache is emptied after the submit because the page is expected to change, so a stale
  // geometry is never reused.
  _PC_VISUAL_LOGIN_CACHE() = PCVisualLoginCache{};
  return true;
}

}  // namespace qiv_pc_mobile_runner
