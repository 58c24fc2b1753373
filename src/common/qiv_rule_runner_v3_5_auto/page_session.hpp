#pragma once
// The engine's functions for the site page that the runner keeps logged in: the page's
// URL and whether it is still the site (its host compared exactly), a click on a
// visible element by its exact text, snapshots of the learned site session, and the
// health check that proves a session by two live-market reads. None of them logs in,
// stores anything on disk or touches cookies.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/websocket.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

inline constexpr double PAGE_URL_TIMEOUT_SECONDS = 8;
inline constexpr double DOM_CLICK_TIMEOUT_SECONDS = 6;
inline constexpr double HEALTH_CHECK_FETCH_SECONDS = 12;
inline constexpr int HEALTH_CHECK_PAUSE_MS = 2000;

// A health-check read whose reply is no game list (an error, logged-out or empty reply).
class GameListReplyInvalid : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether a URL's host is the site's host (exact, without regard to letter case); the
// site's name anywhere else in the URL does not count.
bool url_is_site(std::string_view url);

// The engine's values of the slots _page_url and _page_is_qiv (engine_hooks.hpp).
// _page_url_direct: the page's location as text (8 s); CDP failures pass to the caller.
std::string _page_url_direct(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending);
// _page_is_qiv_direct: url_is_site of the URL read through the _page_url slot; any
// failure gives false.
bool _page_is_qiv_direct(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending);

// Clicks the first visible link, button, role "button", div, span, li or td (top
// document first, then each accessible iframe) whose text with white space collapsed
// and trimmed equals one of `texts`, or its nearest clickable ancestor within three
// levels. True only when the page reports a click; any failure gives false (6 s).
bool _dom_click_exact_text(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending,
                           const std::vector<std::string>& texts);

// The learned site session as a snapshot {uid, ver, ts, url}, held by the caller.
void _reset_learned_session();
qiv::Json _session_snapshot();
// Writes a map's uid, ver, ts and url back (each as text, empty when absent or empty);
// anything else is ignored.
void _restore_session_snapshot(const qiv::Json& snap);
// A map with non-empty uid, ver and url (ts may be empty).
bool _session_snapshot_complete(const qiv::Json& snap);

// Two live-list reads 2 s apart (waited on the default clock) on a page that is still
// the site (asked through the _page_is_qiv slot each time), with uid, ver and the data
// address learned. A read passes only when its reply reads as the site's game list.
// Prints one line for the outcome; false at the first failure (nothing printed when the
// session is not learned, and nothing is sent then).
bool _session_health_check(qiv::platform::WebSocket& ws, qiv_single_bet_test_v1_5::PendingEventQueue* pending);

}  // namespace qiv_rule_runner_v3_5_auto
