#include "qiv_pc_control/embedded_browser/open_browser.hpp"

#include <QWidget>
#include <exception>
#include <set>
#include <vector>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_pc_chrome_identity/app_window.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/browser_verification.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_chrome_identity/page_target_health.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/embedded_browser/app_recovery_exchange.hpp"
#include "qiv_pc_control/embedded_browser/browser_launch.hpp"
#include "qiv_pc_control/embedded_browser/owned_browser.hpp"
#include "qiv_pc_control/embedded_browser/window_embedding.hpp"
#include "qiv_pc_control/embedded_browser/window_selection.hpp"
#include "qiv_pc_control/error_text.hpp"
#include "util/settings.hpp"

namespace qiv_pc_control {
namespace ci = qiv_pc_chrome_identity;
using qiv::Json;

namespace {

constexpr auto WINDOW_WAIT = std::chrono::seconds(12);
constexpr auto WINDOW_POLL = std::chrono::milliseconds(250);

bool report_open_failure(App& app, const std::exception& e) {
  const std::string detail = error_text(e);
  app.set_browser_status(QString::fromStdString("Chrome启动失败：" + detail));
  app._control_log("Chrome启动失败", {{"exception_type", error_kind_name(e)}, {"message", e.what()}});
  app.prompts.show_error(app.root, "Chrome启动失败", detail);
  return false;
}

// A launch whose window went away without a close: its browser is ended when it still
// is the launched browser.
void end_orphaned_launch(const LaunchedBrowser& launched) {
  try {
    const int pid = static_cast<int>(launched.pid);
    ci::terminate_verified_browser(pid, launched.executable, ci::capture_browser_ownership(pid, launched.executable));
    write_control_log("Chrome清理", {{"PID", launched.pid}, {"reason", "WINDOW_GONE_DURING_START"}, {"action", "TERMINATE_OWNED_PROCESS"}});
  } catch (const std::exception& e) {
    try {
      write_control_log("Chrome清理", {{"PID", launched.pid}, {"reason", "WINDOW_GONE_DURING_START"}, {"error", error_text(e)}});
    } catch (...) {
    }
  }
}

}  // namespace

Json commit_initial_app_binding(const Json& identity, long long hwnd, long long host_hwnd) {
  const Json refreshed =
      ci::validate_dedicated_browser({.expected_pid = ci::whole_number_field_or_zero(identity, "pid"), .require_marker = true});
  const std::string site_host = qiv::settings::site_host();
  const Json* targets = ci::field(refreshed, "targets");
  const Json pages = ci::list_live_qiv_page_targets(targets ? *targets : Json::array(), site_host);
  if (pages.size() != 1) throw std::runtime_error("首次App窗口的QIV target无法唯一确定。");
  return ci::commit_verified_app_binding(refreshed, {.target_id = ci::present_text_field(pages[0], "id"),
                                                     .window_hwnd = hwnd,
                                                     .host_hwnd = host_hwnd,
                                                     .recovery_generation = 0,
                                                     .target_host = site_host});
}

namespace {

// The end of an open: the caller that began it and every caller that joined it get the
// answer, after the open is marked over (an answer may begin the next one).
void finish_open(App& app, bool ok) {
  app.browser_opening = false;
  std::vector<std::function<void(bool)>> waiters = std::exchange(app.browser_open_waiters, {});
  for (const auto& done : waiters)
    if (done) done(ok);
}

void fail_open(App& app, const std::exception& e) { finish_open(app, report_open_failure(app, e)); }

void fail_open(App& app, const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    fail_open(app, e);
  } catch (...) {
    fail_open(app, std::runtime_error("unknown error"));
  }
}

// Runs `work` (requests to the browser, no window state) on a worker thread, then
// `then(error)` here, unless the window closed or went meanwhile (the close ended the
// owned browser; the open then never answers).
void off_gui_then(App& app, std::function<void()> work, std::function<void(App&, std::exception_ptr)> then) {
  run_then_on_window<std::exception_ptr>(
      app,
      [work = std::move(work)]() -> std::exception_ptr {
        try {
          work();
          return nullptr;
        } catch (...) {
          return std::current_exception();
        }
      },
      std::move(then));
}

void embedded(App& app, long long hwnd) {
  app._control_log("Chrome嵌入", {{"PID", app.chrome_pid.value_or(0)}, {"HWND", hwnd}, {"result", "PASS"}});
  finish_open(app, true);
}

// Embeds the window found; false when it could not be embedded. The open ends on true:
// here, or for a new launch once its first binding is proven and committed on a
// worker thread.
bool embed_found(App& app, const Json& identity, long long hwnd, bool newly_launched) {
  if (!embed_chrome_hwnd(app, hwnd, true, &identity)) return false;
  if (!newly_launched) {
    embedded(app, hwnd);
    return true;
  }
  const long long host = browser_host_hwnd(app);
  off_gui_then(
      app, [identity, hwnd, host] { commit_initial_app_binding(identity, hwnd, host); },
      [hwnd](App& app, std::exception_ptr error) {
        if (error) return fail_open(app, error);
        embedded(app, hwnd);
      });
  return true;
}

// The search for the app window of a proven browser: one look now, then one every
// 250 ms on the window's timers until the window is found or 12 s have passed.
struct WindowSearch {
  Json identity;
  std::set<long long> before;
  bool newly_launched = false;
  qiv::Clock::SteadyTime deadline;
};

void search_window(App& app, const std::shared_ptr<const WindowSearch>& search) {
  try {
    const std::optional<long long> hwnd = find_mobile_chrome_hwnd(app.chrome_pid, search->before);
    if (hwnd && embed_found(app, search->identity, *hwnd, search->newly_launched)) return;
    if (qiv::default_clock().monotonic() >= search->deadline) {
      app.set_browser_status("Chrome手机模式：Chrome已启动，但暂时未找到窗口");
      app._control_log("Chrome嵌入", {{"PID", app.chrome_pid.value_or(0)},
                                     {"result", "FAIL"},
                                     {"reason", "12秒内未找到属于已验证PID的Chrome HWND"}});
      return finish_open(app, false);
    }
  } catch (const std::exception& e) {
    return fail_open(app, e);
  }
  app._schedule_root_after(WINDOW_POLL.count(), [&app, search] { search_window(app, search); }, false,
                           "App.open_mobile_browser");
}

void continue_open(App& app);

// Starts the browser here, waits for its identity on a worker thread while the window
// goes on running, then takes over the identity proven there and goes on with the open.
void launch_then_continue(App& app) {
  const LaunchedBrowser launched = start_mobile_chrome(app);
  std::weak_ptr<int> alive = app.lifetime;
  App* owner = &app;
  run_then_on_gui<std::optional<Json>>([launched] { return launched_browser_wait_slot().get()(launched); },
                        [launched, alive, owner](std::optional<Json> proven) {
                          if (alive.expired()) {
                            end_orphaned_launch(launched);
                            return;
                          }
                          App& app = *owner;
                          if (app.closing) return;  // the close ended the owned browser
                          try {
                            app._chrome_launched_identity = finish_mobile_chrome_launch(app, launched, std::move(proven));
                            app._chrome_launch_windows_before = launched.windows_before;
                            continue_open(app);
                          } catch (const std::exception& e) {
                            fail_open(app, e);
                          }
                        });
}

// Everything after the reuse check: launch or adopt, find the app window and embed it.
void continue_open(App& app) {
  app.chrome_reveal_pending = true;
  show_browser_loading(app);
  if (!app._chrome_launched_identity && !ci::listener_process(PC_CDP_PORT)) return launch_then_continue(app);
  // A launch's windows were taken before its start; else the present ones.
  const std::set<long long> before = app._chrome_launch_windows_before
                                         ? *std::exchange(app._chrome_launch_windows_before, std::nullopt)
                                         : chrome_window_handles();
  const Json identity = ensure_v3_chrome_identity(app);
  app.chrome_pid = ci::whole_number_field_or_zero(identity, "pid");
  const bool newly_launched = identity.value("_qiv_newly_launched", false);

  Json marker = identity.value("marker", Json());
  if (!marker.is_object() || marker.empty()) marker = ci::read_identity_marker().value_or(Json::object());

  std::optional<long long> hwnd;
  const Json* verified = ci::field(marker, "app_mode_verified");
  if (newly_launched) {
    hwnd = find_mobile_chrome_hwnd(app.chrome_pid, before);
  } else if (verified && verified->is_boolean() && verified->get<bool>()) {
    hwnd = find_mobile_chrome_hwnd(app.chrome_pid, std::nullopt, ci::whole_number_field_or_zero(marker, "window_hwnd"));
  }
  if (hwnd && embed_found(app, identity, *hwnd, newly_launched)) return;

  // An adopted browser whose recorded window is gone (X destroyed it with the host of
  // a window that ended without releasing it) opens no window by itself: invoke it
  // once more and embed the one new window and page it proves.
  const long long recorded = ci::whole_number_field_or_zero(marker, "window_hwnd");
  if (!newly_launched && recorded > 0 && ci::window_pid(recorded) != *app.chrome_pid) {
    recover_adopted_app_window(app, *app.chrome_pid, [&app](const std::exception_ptr& error) {
      if (error) return fail_open(app, error);
      app._control_log("Chrome嵌入", {{"PID", app.chrome_pid.value_or(0)},
                                     {"HWND", static_cast<long long>(app.chrome_hwnd.value_or(0))},
                                     {"result", "PASS"}});
      finish_open(app, true);
    });
    return;
  }

  search_window(app, std::make_shared<const WindowSearch>(
                         WindowSearch{identity, before, newly_launched, qiv::default_clock().monotonic() + WINDOW_WAIT}));
}

}  // namespace

void open_mobile_browser_off_gui(App& app, std::function<void(bool)> done) {
  app.browser_open_waiters.push_back(std::move(done));
  if (app.browser_opening) return;  // joins the open under way
  app.browser_opening = true;
  try {
    app.set_browser_status("Chrome手机模式：正在启动/恢复…");
    app._control_log("Chrome启动链", {{"caller", "App.open_mobile_browser"},
                                     {"action", "BEGIN"},
                                     {"compiled", qiv_app_paths::IS_COMPILED() ? "true" : "false"}});
    request_runner_browser_recovery_check(app);
  } catch (...) {
    finish_open(app, false);
    throw;
  }

  try {
    ci::WindowApiPtr api = ci::native_window_api_slot().get()();
    // Reuse: the embedded window still lives and still belongs to the browser.
    // Its identity is proven again and its marker written on a worker thread.
    if (app.chrome_hwnd && api->geometry(*app.chrome_hwnd) && app.chrome_pid &&
        ci::window_pid(static_cast<long long>(*app.chrome_hwnd)) == *app.chrome_pid) {
      const long long pid = *app.chrome_pid;
      ci::MarkerUpdate update;
      update.window_hwnd = static_cast<long long>(*app.chrome_hwnd);
      update.host_hwnd = browser_host_hwnd(app);
      off_gui_then(
          app, [pid, update] { ci::write_identity_marker(ci::validate_dedicated_browser({.expected_pid = pid}), update); },
          [pid](App& app, std::exception_ptr error) {
            if (error) return fail_open(app, error);
            try {
              resize_embedded_chrome(app);
              hide_browser_loading(app);
              // The line said "starting" above; a window that already shows says so again.
              if (!app.chrome_reveal_pending) app.set_browser_status(BROWSER_STATUS_EMBEDDED);
              app._control_log("Chrome身份验证", {{"PID", pid},
                                                 {"result", "PASS"},
                                                 {"reason", "existing embedded HWND/PID/9333 identity reused"}});
              finish_open(app, true);
            } catch (const std::exception& e) {
              fail_open(app, e);
            }
          });
      return;
    }
    continue_open(app);
  } catch (const std::exception& e) {
    fail_open(app, e);
  }
}

}  // namespace qiv_pc_control
