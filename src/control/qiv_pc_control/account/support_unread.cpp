#include "qiv_pc_control/account/support_unread.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <stdexcept>

#include "qiv_pc_control/account/support_badge.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/constants.hpp"
#include "qiv_pc_control/theme.hpp"
#include "qiv_support/gateway.hpp"
#include "qiv_support/support_dialog.hpp"
#include "util/text.hpp"

namespace qiv_pc_control {

namespace {

std::string key_part(const std::string& value) { return qiv::text::casefold(qiv::text::strip(value)); }

// The open support window as the shutdown sees it.
class SupportWindowHandle final : public ClosableDialog {
 public:
  explicit SupportWindowHandle(qiv_support::SupportDialog* window) : window_(window) {}
  void close() override {
    if (window_) window_->close();
  }
  qiv_support::SupportDialog* window() const { return window_.data(); }

 private:
  QPointer<qiv_support::SupportDialog> window_;
};

}  // namespace

std::string support_account_key(const qiv_api_auth::AuthSession* session) {
  if (!session) return "";
  return key_part(session->account_id) + "|" + key_part(session->user_id) + "|" + key_part(session->username);
}

std::string _support_account_key(const App& app) {
  if (!app.api_manager) return "";
  const std::shared_ptr<const qiv_api_auth::AuthSession> session = app.api_manager->session();
  return support_account_key(session.get());
}

void _set_support_badge(App& app, long long unread_count) {
  app.support_unread_count = std::max(0LL, unread_count);
  auto* badge = dynamic_cast<SupportBadge*>(app.support_badge.data());
  if (!badge) return;
  if (app.support_unread_count == 0) {
    badge->hide();
    return;
  }
  const int dpi = app._current_window_dpi();
  const qiv::Json count(app.support_unread_count);
  const auto [width, height] = support_badge_metrics(count, dpi);
  badge->draw(support_badge_text(count), width, height, badge_inset(dpi));
  badge->place_on(app.support_button);
}

void _schedule_support_unread_poll(App& app, long long delay_ms) {
  if (!app._root_is_alive() || app.support_unread_account_key.empty() || app.support_unread_poll_after_id) return;
  app.support_unread_poll_after_id = app._schedule_root_after(
      delay_ms, [&app] { _support_unread_poll_tick(app); }, false, "App._support_unread_poll_tick");
}

void _start_support_unread_polling(App& app) {
  _stop_support_unread_polling(app, true);
  app.support_unread_account_key = _support_account_key(app);
  if (!app.support_unread_account_key.empty()) _schedule_support_unread_poll(app, 0);
}

void _stop_support_unread_polling(App& app, bool clear) {
  const TimerId pending = app.support_unread_poll_after_id;
  app.support_unread_poll_after_id = std::nullopt;
  app._cancel_root_after(pending);
  ++app.support_unread_generation;
  app.support_unread_request_in_flight = false;
  app.support_unread_refresh_pending = false;
  app.support_unread_account_key.clear();
  if (clear) _set_support_badge(app, 0);
}

void _support_unread_poll_tick(App& app) {
  app.support_unread_poll_after_id = std::nullopt;
  const std::string key = _support_account_key(app);
  if (key.empty()) {
    _stop_support_unread_polling(app, true);
    return;
  }
  if (key != app.support_unread_account_key) {
    _start_support_unread_polling(app);
    return;
  }
  if (app.support_unread_request_in_flight) {
    app.support_unread_refresh_pending = true;
    return;
  }
  app.support_unread_request_in_flight = true;
  const long long generation = app.support_unread_generation;
  std::shared_ptr<qiv_api_auth::AuthManager> manager = app.api_manager;
  try {
    start_ui_worker(app.ui_result_queue, "support_unread", [key, generation, manager]() -> std::any {
      SupportUnreadOutcome outcome;
      outcome.key = key;
      outcome.generation = generation;
      try {
        outcome.count = qiv_support::SupportGateway(manager, true).unread_count();
        outcome.ok = true;
      } catch (...) {
        outcome.error = std::current_exception();
      }
      return outcome;
    });
  } catch (...) {
    app.support_unread_request_in_flight = false;
    _schedule_support_unread_poll(app, SUPPORT_UNREAD_POLL_MS);
    throw;
  }
}

namespace {

void unread_finished(App& app, const SupportUnreadOutcome& outcome) {
  if (outcome.generation != app.support_unread_generation || outcome.key != app.support_unread_account_key) return;
  if (outcome.key != _support_account_key(app)) {
    // The account changed while the request ran: the request is over all the same,
    // and polling starts again for the account now logged in (or stops).
    app.support_unread_request_in_flight = false;
    _start_support_unread_polling(app);
    return;
  }
  app.support_unread_request_in_flight = false;
  const bool refresh = app.support_unread_refresh_pending;
  app.support_unread_refresh_pending = false;
  // The timer first: a badge that fails to draw must not end the polling.
  _schedule_support_unread_poll(app, refresh ? 0 : SUPPORT_UNREAD_POLL_MS);
  if (outcome.ok) _set_support_badge(app, outcome.count);
}

}  // namespace

void _support_unread_finished(App& app, const std::any& outcome) {
  try {
    unread_finished(app, std::any_cast<const SupportUnreadOutcome&>(outcome));
  } catch (const std::exception& error) {
    app.report_callback_error("App._support_unread_finished", error);
    app.support_unread_request_in_flight = false;
    _schedule_support_unread_poll(app, SUPPORT_UNREAD_POLL_MS);
  }
}

void _support_messages_read_event(App& app) {
  if (app.support_unread_account_key.empty()) return;
  if (app.support_unread_request_in_flight) {
    app.support_unread_refresh_pending = true;
    return;
  }
  const TimerId pending = app.support_unread_poll_after_id;
  app.support_unread_poll_after_id = std::nullopt;
  app._cancel_root_after(pending);
  _schedule_support_unread_poll(app, 0);
}

void open_support_dialog(App& app) {
  if (auto handle = std::dynamic_pointer_cast<SupportWindowHandle>(app.support_dialog)) {
    if (qiv_support::SupportDialog* window = handle->window(); window && !window->closing()) {
      window->show();
      window->raise();
      window->activateWindow();
      return;
    }
  }
  QPointer<QWidget> root = app.root;
  auto* window = new qiv_support::SupportDialog(
      app.root, app.api_manager, true, [](QWidget* w) { apply_window_icon(w); }, [&app] { _support_closed(app); });
  QObject::connect(window, &qiv_support::SupportDialog::messagesRead, [root] {
    if (root) QCoreApplication::postEvent(root, new QEvent(support_messages_read_event_type()));
  });
  app.support_dialog = std::make_shared<SupportWindowHandle>(window);
}

void _support_closed(App& app) { app.support_dialog = nullptr; }

}  // namespace qiv_pc_control
