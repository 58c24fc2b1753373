/*
 * Moves the dedicated browser's top-level window into the browser host and shows it only once it
 * fits. embed_chrome_hwnd checks the owner and identity, hides the window, reparents it and
 * schedules sizing passes and the first reveal check. resize_embedded_chrome first places the
 * window at the plain host size, then at compensated_placement. reveal_embedded_chrome validates
 * on a worker thread; back on the GUI thread it maps the window and hides the cover once
 * chrome_client_aligned holds, otherwise it retries every 100 ms. The state they share is App's
 * chrome_hwnd and chrome_reveal_pending.
 */
#include "qiv_pc_control/embedded_browser/window_embedding.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/embedded_browser/browser_answer.hpp"

namespace qiv_pc_control {
namespace ci = qiv_pc_chrome_identity;
namespace platform = qiv::platform;

namespace {

// The largest inset, in pixels, accepted on any side. Anything negative or larger disables
// compensation for that pass.
constexpr int INSET_LIMIT = 64;
// Attempts 0 through 20 give 21 checks: the first at 330 ms, then one every 100 ms.
constexpr int LAST_REVEAL_ATTEMPT = 20;

platform::WindowHandle handle(long long hwnd) { return static_cast<platform::WindowHandle>(hwnd); }

}  // namespace

long long browser_host_hwnd(App& app) {
  if (app.bare_stand_ins) return app.bare_stand_ins->host_hwnd;
  if (!app.browser_host) throw std::runtime_error("browser_host 已不存在。");
  // Read once, before the first embedding, and kept.
  if (app.host_hwnd <= 0) app.host_hwnd = static_cast<long long>(app.browser_host->winId());
  if (app.host_hwnd <= 0) throw std::runtime_error("browser_host 没有原生窗口。");
  return app.host_hwnd;
}

void show_browser_loading(App& app) {
  if (!app.browser_loading_cover || !app.browser_host) return;
  // The cover is fitted to the host's current rect at each show, then raised above its siblings.
  app.browser_loading_cover->setGeometry(app.browser_host->rect());
  app.browser_loading_cover->show();
  app.browser_loading_cover->raise();
}

void hide_browser_loading(App& app) {
  if (app.browser_loading_cover) app.browser_loading_cover->hide();
}

// Example: insets left 8, top 1, right 8, bottom 8 and content_top 80 on a 400x700 host give x -8,
// y -81, width 416, height 789. That puts the page surface at 0,0 with size 400x700.
std::optional<platform::WindowRect> compensated_placement(int width, int height, const platform::FrameInsets& i) {
  const int values[] = {i.left, i.top, i.right, i.bottom, i.content_top};
  if (std::any_of(std::begin(values), std::end(values), [](int v) { return v < 0 || v > INSET_LIMIT; })) return std::nullopt;
  if (std::all_of(std::begin(values), std::end(values), [](int v) { return v == 0; })) return std::nullopt;
  return platform::WindowRect{-i.left, -(i.top + i.content_top), width + i.left + i.right,
                              height + i.top + i.content_top + i.bottom};
}

// Reverses compensated_placement. It adds the insets back onto the window's geometry to get the
// page surface, then requires exactly 0,0 and the host's size. A parent other than host fails
// before any geometry is read.
bool chrome_client_aligned(long long hwnd, long long host) {
  ci::WindowApiPtr api = ci::native_window_api_slot().get()();
  if (hwnd <= 0 || host <= 0 || static_cast<long long>(api->parent(handle(hwnd))) != host) return false;
  const std::optional<platform::WindowRect> host_rect = api->geometry(handle(host));
  const std::optional<platform::WindowRect> window = api->geometry(handle(hwnd));
  if (!host_rect || !window) return false;
  const platform::FrameInsets i = api->frame_insets(handle(hwnd));
  const platform::WindowRect page{window->x + i.left, window->y + i.top + i.content_top,
                                  window->width - i.left - i.right, window->height - i.top - i.content_top - i.bottom};
  return page == platform::WindowRect{0, 0, host_rect->width, host_rect->height};
}

bool embed_chrome_hwnd(App& app, std::optional<long long> hwnd, bool commit_marker, const qiv::Json* proven) {
  if (!hwnd || *hwnd <= 0) return false;
  ci::WindowApiPtr api = ci::native_window_api_slot().get()();
  if (!api->geometry(handle(*hwnd))) return false;

  // Ownership first: a window that is not the dedicated browser's stays as it was.
  const long long owner = ci::window_pid(*hwnd);
  // A chrome_pid that is empty or 0 refuses every window, so an owner that reads as 0 can never
  // match.
  if (!app.chrome_pid || *app.chrome_pid == 0 || owner != *app.chrome_pid) {
    throw std::runtime_error("拒绝嵌入不属于 V3 专用 Chrome 的窗口：窗口 PID " +
                             (owner ? std::to_string(owner) : std::string("未知")) + "，预期 PID " +
                             (app.chrome_pid && *app.chrome_pid ? std::to_string(*app.chrome_pid) : std::string("未知")) +
                             "。");
  }
  // The caller's identity is used only when its "pid" equals chrome_pid. Otherwise validation runs
  // here on the GUI thread, and its ChromeIdentityError leaves before the window is touched.
  const qiv::Json identity = proven && ci::whole_number_field_or_zero(*proven, "pid") == *app.chrome_pid
                                 ? *proven
                                 : ci::validate_dedicated_browser({.expected_pid = *app.chrome_pid});

  // The window is hidden and the reveal marked pending before reparenting, so no sizing pass maps
  // it early.
  api->unmap(handle(*hwnd));
  app.chrome_reveal_pending = true;
  show_browser_loading(app);
  const long long host = browser_host_hwnd(app);
  api->reparent(handle(*hwnd), handle(host), 0, 0);
  // The parent is read back. On a mismatch chrome_hwnd is left unchanged and no marker is written.
  if (static_cast<long long>(api->parent(handle(*hwnd))) != host)
    throw std::runtime_error("Chrome SetParent 后的父 HWND 与 browser_host 不一致。");
  app.chrome_hwnd = static_cast<unsigned long>(*hwnd);
  if (commit_marker) {
    ci::MarkerUpdate update;
    update.window_hwnd = *hwnd;
    update.host_hwnd = host;
    ci::write_identity_marker(identity, update);
  }

  // One pass now, then two delayed ones, catch a browser that resizes itself after being
  // reparented. The reveal at 330 ms comes after the last of them.
  resize_embedded_chrome(app);
  app._schedule_root_after(50, [&app] { resize_embedded_chrome(app); }, false, "App._resize_embedded_chrome");
  app._schedule_root_after(300, [&app] { resize_embedded_chrome(app); }, false, "App._resize_embedded_chrome");
  const long long expected = *hwnd;
  // The reveal is bound to this handle: once chrome_hwnd changes, reveal_due makes the check and
  // its retries do nothing.
  app._schedule_root_after(330, [&app, expected] { reveal_embedded_chrome(app, expected, 0); }, false,
                           "App._reveal_embedded_chrome");
  app.set_browser_status("Chrome手机模式：正在完成嵌入…");
  return true;
}

void resize_embedded_chrome(App& app) {
  try {
    if (!app.chrome_hwnd) return;
    const long long hwnd = static_cast<long long>(*app.chrome_hwnd);
    ci::WindowApiPtr api = ci::native_window_api_slot().get()();
    // A window that can no longer be measured counts as gone. Clearing chrome_hwnd lets a later
    // embed start fresh.
    if (!api->geometry(handle(hwnd))) {
      app.chrome_hwnd.reset();
      app.set_browser_status("Chrome手机模式：等待重新嵌入");
      return;
    }
    const std::optional<platform::WindowRect> host = api->geometry(handle(browser_host_hwnd(app)));
    if (!host) return;
    // Clamped to 1 so that a host of size 0 still gives a valid window size.
    const int width = std::max(1, host->width);
    const int height = std::max(1, host->height);
    // Every pass starts from the plain placement, so no measure sees an earlier
    // compensation.
    if (!api->move_resize(handle(hwnd), 0, 0, width, height)) return;
    // Only a window that was already revealed is mapped here. A pending window stays hidden
    // through the pass.
    if (!app.chrome_reveal_pending) api->map(handle(hwnd));
    if (const auto placement = compensated_placement(width, height, api->frame_insets(handle(hwnd))))
      api->move_resize(handle(hwnd), placement->x, placement->y, placement->width, placement->height);
  } catch (const std::exception& e) {
    app.report_callback_error("App._resize_embedded_chrome", e);
  }
}

namespace {

// The reveal is still due: the window is open, `expected` is still the embedded window
// and it still exists.
bool reveal_due(App& app, long long expected) {
  if (app.closing || !app.chrome_hwnd || static_cast<long long>(*app.chrome_hwnd) != expected) return false;
  return ci::native_window_api_slot().get()()->geometry(handle(expected)).has_value();
}

void reveal_with(App& app, long long expected, int attempt, const BrowserAnswer& answer) {
  bool aligned = false;
  try {
    if (answer.error) std::rethrow_exception(answer.error);
    // The validated identity must be the process that owns the window. On a mismatch aligned stays
    // false and the attempt counts as failed.
    if (ci::window_pid(expected) == ci::whole_number_field_or_zero(answer.identity, "pid")) {
      resize_embedded_chrome(app);
      aligned = chrome_client_aligned(expected, browser_host_hwnd(app));
    }
  } catch (const ci::ChromeIdentityError&) {
    // Not proven this time: the next check asks again.
  } catch (const std::exception& e) {
    app.report_callback_error("App._reveal_embedded_chrome", e);
  }

  // An unaligned check schedules the next attempt. After attempt 20 the loading cover also stays
  // up.
  if (!aligned) {
    if (attempt < LAST_REVEAL_ATTEMPT) {
      app._schedule_root_after(100, [&app, expected, attempt] { reveal_embedded_chrome(app, expected, attempt + 1); },
                               false, "App._reveal_embedded_chrome");
    } else {
      app.set_browser_status("Chrome手机模式：嵌入尺寸尚未稳定");
    }
    return;
  }
  // Pending is cleared before mapping, so later sizing passes keep the window mapped.
  app.chrome_reveal_pending = false;
  ci::native_window_api_slot().get()()->map(handle(expected));
  hide_browser_loading(app);
  app.set_browser_status(BROWSER_STATUS_EMBEDDED);
}

}  // namespace

void reveal_embedded_chrome(App& app, long long expected, int attempt) {
  if (!reveal_due(app, expected)) return;
  try {
    ask_dedicated_browser_off_gui(app, {.expected_pid = app.chrome_pid},
                                  [expected, attempt](App& app, const BrowserAnswer& answer) {
                                    // reveal_due is checked again because the window may have
                                    // closed or been replaced while the worker validated.
                                    if (reveal_due(app, expected)) reveal_with(app, expected, attempt, answer);
                                  });
  } catch (const std::exception& e) {
    app.report_callback_error("App._reveal_embedded_chrome", e);
  }
}

}  // namespace qiv_pc_control
