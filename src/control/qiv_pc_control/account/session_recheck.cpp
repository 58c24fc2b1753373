/*
 * Keeps the main window's account state in step with the service. A timer tick starts a worker
 * that confirms the saved session. On the GUI thread, the worker's outcome sets api_auth_state to
 * valid, recheck-pending or terminal, updates the status labels and the start button, and arms the
 * next tick. api_auth_refreshing keeps at most one check worker in flight, and api_auth_after_id
 * holds the one pending tick. The start-time check runs the same confirmation but also makes the
 * session current, and it lets a transient failure through while a session is held.
 */
#include "qiv_pc_control/account/session_recheck.hpp"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "qiv_api_auth/errors.hpp"
#include "qiv_pc_control/account/invalid_session.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/theme.hpp"

namespace qiv_pc_control {

using qiv_api_auth::AuthSession;
using qiv_api_auth::QivApiError;

namespace {

std::string shown_name(std::string_view username) { return username.empty() ? "未知" : std::string(username); }

// Null when the failure is not a service error, so callers fall back to the code-less text.
const QivApiError* api_error(const std::exception& error) { return dynamic_cast<const QivApiError*>(&error); }

// Worker thread: the saved session confirmed with the service (made the manager's
// current one when asked), or the failure of the check.
ApiAuthOutcome confirm_saved_session(const std::shared_ptr<qiv_api_auth::AuthManager>& manager, bool make_current) {
  ApiAuthOutcome outcome;
  // Every failure, including a missing manager, is stored in the outcome rather than thrown,
  // because this runs on a worker and the GUI thread rethrows it later.
  try {
    if (!manager) throw std::runtime_error("QIV API 授权管理器不存在。");
    outcome.session = manager->require_saved();
    if (make_current) manager->set_session(outcome.session);
  } catch (...) {
    outcome.error = std::current_exception();
  }
  return outcome;
}

}  // namespace

std::string _terminal_auth_status(const std::exception& error) {
  const QivApiError* api = api_error(error);
  // A non-service error has no code and so ends up as "复核失败".
  const std::string code = api ? api->code() : std::string();
  if (code == "ACCOUNT_DISABLED") return "账号已停用";
  if (code == "AUTH_FORBIDDEN") return "已失效";
  return "复核失败";
}

AccountStatusText valid_account_status(std::string_view username) {
  return {"用户：" + shown_name(username), "", UI_SUCCESS};
}

AccountStatusText pending_account_status(std::string_view username) {
  return {"用户：" + shown_name(username) + "   授权：复核中", "网络异常，等待恢复；30秒后自动重试。", UI_GOLD_BRIGHT};
}

AccountStatusText terminal_account_status(std::string_view username, const std::exception& error) {
  const QivApiError* api = api_error(error);
  return {"用户：" + shown_name(username) + "   授权：" + _terminal_auth_status(error),
          api ? api->message() : std::string("授权复核失败"), UI_DANGER};
}

void ensure_account_status_labels(App& app) {
  // Returns early when the labels already exist or there is no AUTO panel, so repeated calls never
  // add a second pair.
  if (app.account_status_label || !app.auto_panel) return;
  auto* layout = qobject_cast<QBoxLayout*>(app.auto_panel->layout());
  // layout is null both when the panel has no layout and when its layout is not a box layout. Only
  // the first case creates a new box layout; in the second, the labels are appended at the end of
  // the existing one.
  if (!app.auto_panel->layout()) {
    layout = new QVBoxLayout(app.auto_panel);
    layout->addStretch(1);  // the lines stay at the top
  }
  app.account_status_label = new QLabel(app.auto_panel);
  app.account_notice_label = new QLabel(app.auto_panel);
  app.account_notice_label->setWordWrap(true);
  if (layout) {
    // Inserting the notice and then the status at index 0 leaves the status first and the notice
    // second, above everything else in the panel.
    layout->insertWidget(0, app.account_notice_label);
    layout->insertWidget(0, app.account_status_label);
  } else {
    app.auto_panel->layout()->addWidget(app.account_status_label);
    app.auto_panel->layout()->addWidget(app.account_notice_label);
  }
  // New labels start by showing the valid text for the current display name, whatever
  // api_auth_state holds.
  show_account_status(app, valid_account_status(app.api_display_username));
}

void show_account_status(App& app, const AccountStatusText& text) {
  const QString style = QString::fromStdString("color: " + std::string(text.colour) + ";");
  if (app.account_status_label) {
    app.account_status_label->setText(QString::fromStdString(text.identity));
    app.account_status_label->setStyleSheet(style);
  }
  if (app.account_notice_label) {
    app.account_notice_label->setText(QString::fromStdString(text.note));
    app.account_notice_label->setStyleSheet(style);
    // An empty note, as in the valid state, hides the notice line.
    app.account_notice_label->setVisible(!text.note.empty());
  }
}

void _refresh_start_button_state(App& app) {
  if (!app.start_btn) return;
  // Enabled only with a current session, a valid state and no live runner, so a pending or
  // terminal state disables Start.
  const bool ready = app.api_manager && app.api_manager->session() && app.api_auth_state == AUTH_STATE_VALID;
  const bool running = app.auto_proc && !app.auto_proc->poll().has_value();
  app.start_btn->setEnabled(ready && !running);
}

void _schedule_api_auth_tick(App& app, long long delay_ms) {
  if (!app._root_is_alive()) return;
  // Cancels any armed tick so at most one stays pending. The id is cleared before scheduling, so
  // it stays empty if scheduling throws.
  app._cancel_root_after(app.api_auth_after_id);
  app.api_auth_after_id = std::nullopt;
  app.api_auth_after_id = app._schedule_root_after(delay_ms, [&app] { _api_auth_tick(app); }, false,
                                                   "App._api_auth_tick");
}

void _api_auth_tick(App& app) {
  // This tick has already fired, so its id no longer needs to be cancelled.
  app.api_auth_after_id = std::nullopt;
  if (!app._root_is_alive()) return;
  // While a check is still in flight, the tick only re-arms itself instead of starting a second
  // worker.
  if (app.api_auth_refreshing) {
    _schedule_api_auth_tick(app, API_AUTH_REFRESH_MS);
    return;
  }
  app.api_auth_refreshing = true;
  std::shared_ptr<qiv_api_auth::AuthManager> manager = app.api_manager;
  try {
    // The worker gets its own copy of the manager pointer and does not make the session current.
    start_ui_worker(app.ui_result_queue, "api_auth",
                    [manager]() -> std::any { return confirm_saved_session(manager, false); });
  } catch (...) {
    // No thread: the next tick tries again.
    app.api_auth_refreshing = false;
    _schedule_api_auth_tick(app, API_AUTH_REFRESH_MS);
    throw;
  }
}

namespace {

void refresh_finished(App& app, const ApiAuthOutcome& outcome) {
  if (outcome.ok()) {
    // An ok outcome without a session throws; the caller logs it and re-arms the next check.
    if (!outcome.session) throw std::runtime_error("QIV API 复核没有返回会话。");
    _update_account_status(app, *outcome.session);
    _refresh_start_button_state(app);
    _schedule_api_auth_tick(app, API_AUTH_REFRESH_MS);
    return;
  }
  try {
    std::rethrow_exception(outcome.error);
  } catch (const QivApiError& error) {
    // TOKEN_INVALID ends the checks and logs out, and no further tick is armed.
    if (error.code() == "TOKEN_INVALID") {
      app.api_auth_state = std::string(AUTH_STATE_TERMINAL);
      _logout_on_invalid_session(app, error);
      return;
    }
    // A transient error keeps the session but shows it as pending, and checks again after
    // API_AUTH_RETRY_MS instead of the normal interval.
    if (qiv_api_auth::is_transient_auth_error(error)) {
      _show_api_recheck_pending(app);
      _refresh_start_button_state(app);
      _schedule_api_auth_tick(app, API_AUTH_RETRY_MS);
      return;
    }
    // Any other failure is terminal: the status shows the reason, and since no tick is armed, the
    // checks stop.
    app.api_auth_state = std::string(AUTH_STATE_TERMINAL);
    show_account_status(app, terminal_account_status(app.api_display_username, error));
    _refresh_start_button_state(app);
  } catch (const std::exception& error) {
    app.api_auth_state = std::string(AUTH_STATE_TERMINAL);
    show_account_status(app, terminal_account_status(app.api_display_username, error));
    _refresh_start_button_state(app);
  }
}

}  // namespace

void _api_auth_refresh_finished(App& app, const std::any& outcome) {
  // Cleared before handling, so a failure inside the handler does not block later ticks from
  // starting a worker.
  app.api_auth_refreshing = false;
  try {
    refresh_finished(app, std::any_cast<const ApiAuthOutcome&>(outcome));
  } catch (const std::exception& error) {
    // The check loop outlives a failing handler: logged, and the next check armed
    // unless the session already ended its checks.
    app.report_callback_error("App._api_auth_refresh_finished", error);
    // Re-arms only when nothing is armed yet, so a tick scheduled before the failure is not
    // doubled, and a terminal state stays stopped.
    if (app._root_is_alive() && !app.api_auth_after_id && app.api_auth_state != AUTH_STATE_TERMINAL) {
      _schedule_api_auth_tick(app, API_AUTH_REFRESH_MS);
    }
  }
}

void _update_account_status(App& app, const AuthSession& session) {
  app.api_auth_state = std::string(AUTH_STATE_VALID);
  app.api_display_username = session.username;
  show_account_status(app, valid_account_status(app.api_display_username));
}

void _show_api_recheck_pending(App& app) {
  app.api_auth_state = std::string(AUTH_STATE_RECHECK_PENDING);
  show_account_status(app, pending_account_status(app.api_display_username));
}

namespace {

// The start check's answer on the GUI thread: null to go on, else the refusal.
std::exception_ptr accept_start_session(App& app, const ApiAuthOutcome& outcome) {
  if (outcome.ok()) {
    app.api_auth_state = std::string(AUTH_STATE_VALID);
    return nullptr;
  }
  try {
    std::rethrow_exception(outcome.error);
  } catch (const QivApiError& error) {
    // A transient error lets the start go on only while the manager still holds a session. Any
    // other code, or a transient error with no session, is returned as the refusal.
    if (!qiv_api_auth::is_transient_auth_error(error) || !app.api_manager || !app.api_manager->session())
      return outcome.error;
    _show_api_recheck_pending(app);
    _schedule_api_auth_tick(app, API_AUTH_RETRY_MS);
    return nullptr;
  } catch (...) {
    return outcome.error;
  }
}

}  // namespace

void _require_api_session(App& app, std::function<void(std::exception_ptr refusal)> done) {
  std::shared_ptr<qiv_api_auth::AuthManager> manager = app.api_manager;
  run_then_on_window<ApiAuthOutcome>(app, [manager] { return confirm_saved_session(manager, true); },
                                     [done = std::move(done)](App& app, ApiAuthOutcome outcome) {
                                       done(accept_start_session(app, outcome));
                                     });
}

}  // namespace qiv_pc_control
