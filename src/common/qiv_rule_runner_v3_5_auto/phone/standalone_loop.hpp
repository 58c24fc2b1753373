#pragma once
// The engine's own loop against the site page of Chrome on the phone: it loads the
// verified markets, the rules (kept current by the reload keeper) and the state
// document, recovers the phone's site session, then every POLL_SECONDS after a pass
// reads the live games with their market facts, the pre-match games when a rule needs
// them, runs the live-rule status lines, one auto cycle (it bets from the first pass;
// there is no arming step) and the monitor-only kinds. A page that left the site, or
// three read failures in a row, start a session recovery. No shipped program runs it:
// the development tool qiv_phone_auto does.
#include <optional>
#include <string>

#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

inline constexpr const char* APP_VERSION = "3.8.1";
inline constexpr int FETCH_FAILURE_RECOVERY_THRESHOLD = 3;

// A live reply that is not the site's game list (an error or logged-out page answered
// with status 200): a failed read.
class LiveListNotGameList : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether a failure of a pass is a failed read of the page: any page-fetch failure
// (by its type), a failure of the page's WebSocket, a CDP time-out, a live reply that
// is not a game list, or a message holding the browser's "Failed to fetch".
bool is_read_failure(const std::exception& error);

// Runs until the user interrupts (then prints "\n已停止。", closes the page and
// returns) or a failure escapes start-up or the loop's handling (the page is closed and
// the failure passes on). Before the first recovery nothing but the failure's own kind
// leaves: a damaged or foreign state document ends it before any adb command.
void standalone_main();

// The rule's current form on disk: true when it is still enabled and valid, false when
// it was deleted, disabled or made invalid, nothing when the rules file cannot be read.
std::optional<bool> rule_still_active(const qiv::Json& rule);

}  // namespace qiv_rule_runner_v3_5_auto
