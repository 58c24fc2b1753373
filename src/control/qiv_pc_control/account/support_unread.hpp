#pragma once
// The support chat from the main window: the unread count of the logged-in account,
// asked in the background every 30 s (counted from each answer) and at once when the
// support window has marked messages read, shown on the badge; and the one support
// window of the account.
//
// Polling runs under an account key (the session's account id, user id and user
// name, each stripped and case-folded, joined by "|") and a generation raised at
// every stop, so an answer for another account or an older run changes nothing.
#include <any>
#include <exception>
#include <string>

#include "qiv_api_auth/session.hpp"

namespace qiv_pc_control {

class App;

// The outcome of one count request ("support_unread" UiResult).
struct SupportUnreadOutcome {
  std::string key;
  long long generation = 0;
  bool ok = false;
  long long count = 0;
  std::exception_ptr error;
};

// "" without a session.
std::string support_account_key(const qiv_api_auth::AuthSession* session);
std::string _support_account_key(const App& app);

void _set_support_badge(App& app, long long unread_count);
void _schedule_support_unread_poll(App& app, long long delay_ms);
void _start_support_unread_polling(App& app);
void _stop_support_unread_polling(App& app, bool clear);
void _support_unread_poll_tick(App& app);
// The "support_unread" handler. A failure inside it is logged and the next poll is
// still armed.
void _support_unread_finished(App& app, const std::any& outcome);
void _support_messages_read_event(App& app);
void open_support_dialog(App& app);
void _support_closed(App& app);

}  // namespace qiv_pc_control
