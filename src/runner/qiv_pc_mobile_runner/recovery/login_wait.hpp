#pragma once
// The runner's login state machine: brings the bound page from whatever it shows to a
// logged-in page whose site session has been learned again from the page's own data
// requests. Every round classifies the page and acts on it: acknowledges the forced-logout
// notice, reloads a broken login page once, submits the stored site account only on a
// ready login page, follows a proven submit through a transition window, answers the
// quick-login pop-up, and feeds one page event to session learning. AUTO stays paused.
//
// Wall-clock times come from qiv::default_clock(); idle rounds are paced by the socket's
// receive time-out, so a test clock moved from outside drives the waits.
#include <optional>

#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

// Length of the transition window after a proven submit (printed as "20").
inline constexpr double LOGIN_TRANSITION_GRACE_SECONDS = 20.0;
// Unproven clicks in a row that pause the submits for PC_LOGIN_FAST_RETRY_SECONDS.
inline constexpr int PC_LOGIN_MAX_UNPROVEN_CLICKS = 3;
// Proven submits that each ended back on the login page, within one recovery and without
// a healthy login between, after which the wait stops submitting: a wrong password whose
// text no hard-error pattern knows must not be resubmitted for ever.
inline constexpr long long PC_LOGIN_MAX_REJECTED_SUBMITS = 5;
// The retry record's count of those submits.
inline constexpr const char* PC_REJECTED_SUBMITS_KEY = "rejected_submits";

// Returns once the page is LOGGED_IN and uid, ver and the data address are learned.
// `session` always holds the socket and queue in use, also when the wait throws (a socket
// replaced on the way has been closed by the rebind).
// Every other end is thrown: PCMaintenanceWait, PCLoginStateUnknown, PCHardLoginError
// ("需要人工处理：<category>", "需要人工处理：LOGIN_REJECTED_REPEATEDLY",
// "PC版账号资料无法解密"), ChromeIdentityError, a PCPageTargetHealthError kind, a receive
// error outside the window, and whatever the operations it calls throw.
// `timeout_sec` does not bound the wait. `retry_state` (none: a record of this call) keeps
// its counts; missing keys are filled with 0 / false.
void pc_wait_for_session_events(PageSession& session, std::optional<double> timeout_sec = std::nullopt,
                                qiv::Json* retry_state = nullptr);

// One Page.reload (cache kept, 8 s) of a LOGIN_PAGE_BROKEN page not proven by market
// data, at most once per page tracker (target and generation); the tracker is marked
// before the call, so a failed reload is not repeated. False when it declined.
bool _pc_reload_broken_login_page_once(qiv::platform::WebSocket& ws, PendingEventQueue* pending,
                                       const qiv::Json& details);

}  // namespace qiv_pc_mobile_runner
