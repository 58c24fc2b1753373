#pragma once
// The main window's watch over the vendor session: a re-check every 60 s on a worker
// thread, the three-valued session state with the account status text, the start
// button that follows it, and the check at each start of the runner.
//
// Everything runs on the GUI thread except the workers of the re-check and of the
// start's check, which touch no App field: they use the manager (and the re-check the
// result queue) taken when they began. The
// session is always read through AuthManager::session() at the moment of use.
#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "qiv_api_auth/session.hpp"
#include "qiv_pc_control/constants.hpp"

namespace qiv_pc_control {

class App;

// The outcome of one re-check worker ("api_auth" UiResult): the confirmed session, or
// the failure that the check raised.
struct ApiAuthOutcome {
  std::shared_ptr<const qiv_api_auth::AuthSession> session;  // set on "ok"
  std::exception_ptr error;                                  // set on "error"
  bool ok() const { return !error; }
};

// The terminal label of a failure: "账号已停用" for ACCOUNT_DISABLED, "已失效" for
// AUTH_FORBIDDEN, else "复核失败".
std::string _terminal_auth_status(const std::exception& error);

// The account status text of a state: identity line, note, colour.
struct AccountStatusText {
  std::string identity;
  std::string note;
  std::string_view colour;
  bool operator==(const AccountStatusText&) const = default;
};
AccountStatusText valid_account_status(std::string_view username);
AccountStatusText pending_account_status(std::string_view username);
AccountStatusText terminal_account_status(std::string_view username, const std::exception& error);
// Shows it in the window's account status labels (when they exist).
void show_account_status(App& app, const AccountStatusText& text);
// The status labels for a window whose AUTO panel has not made its own, at the top
// of the AUTO panel.
void ensure_account_status_labels(App& app);

void _refresh_start_button_state(App& app);
void _schedule_api_auth_tick(App& app, long long delay_ms = API_AUTH_REFRESH_MS);
void _api_auth_tick(App& app);
// The "api_auth" handler. A failure inside it is logged and the next check is still
// armed (unless the outcome ended the checks).
void _api_auth_refresh_finished(App& app, const std::any& outcome);
void _update_account_status(App& app, const qiv_api_auth::AuthSession& session);
void _show_api_recheck_pending(App& app);
// The start-time check, which never waits on the GUI thread: the saved session is
// confirmed with the service on a worker thread (and made the manager's current one),
// then on the GUI thread `done(refusal)` learns whether the start may go on (null):
// confirmed, the state is valid; after a transient failure while a confirmed session
// is kept, the start goes on under it, the state pending and a check armed in 30 s;
// every other failure is the refusal and changes no state. `done` never runs within
// this call, nor after the window closed or went.
//
// The manager is the one the re-check worker uses, and both may run at the same time:
// the client holds no state between requests, and the manager replaces its current
// session whole, under its lock, and only while it is still the one its check read.
void _require_api_session(App& app, std::function<void(std::exception_ptr refusal)> done);

}  // namespace qiv_pc_control
