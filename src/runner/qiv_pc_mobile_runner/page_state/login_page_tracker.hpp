#pragma once
// Facts about the bound page that outlive one look at it, one tracker per page target
// and target generation: since when the login page has been loading, the one controlled
// reload, the network events already taken into account, a failed login load, the last
// diagnostics printed, and the maintenance latch. Once explicit maintenance text has
// been seen the page target stays in maintenance until a readable site page without it
// proves the end.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/websocket.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

// (bound target id or "<unbound>", target generation).
using PCLoginPageKey = std::pair<std::string, long long>;

struct PCLoginPageTracker {
  // Monotonic seconds (util/clock) since the login page was first seen loading.
  std::optional<double> loading_started_at;
  bool reload_done = false;
  double reload_at = 0.0;
  // (event method, request id) pairs already folded in.
  std::set<std::pair<std::string, std::string>> network_seen;
  // request id -> {"url", "type", "frame_id"}, in insertion order.
  qiv::Json network_requests = qiv::Json::object();
  bool network_failure = false;
  std::string network_error_text;
  // The twelve values of the last diagnostics line printed; null before the first.
  qiv::Json last_diagnostic_signature;

  // The maintenance latch. The navigation fields keep their values across episodes of
  // one tracker; entry resets the others.
  bool maintenance_active = false;
  double maintenance_started_at = 0.0;
  double maintenance_last_heartbeat = 0.0;
  int maintenance_recovery_proofs = 0;
  std::optional<double> maintenance_last_navigation_at;
  int maintenance_navigation_attempts = 0;
  bool maintenance_navigation_pending = false;
  std::optional<double> maintenance_last_probe_at;
  std::string maintenance_last_probe_result = "NONE";
  int maintenance_probe_no = 0;
  std::vector<std::string> maintenance_signals;      // sorted signal names of the entry
  std::vector<std::string> maintenance_source_urls;  // safe URLs of frames that showed it
  // Kept for the maintenance episode: the last probe round's record and whether the
  // browser can open hidden probe tabs (unknown until asked).
  qiv::Json maintenance_probe_detail = qiv::Json::object();
  std::optional<bool> maintenance_hidden_probe_supported;
};

using PCLoginPageTrackerPtr = std::shared_ptr<PCLoginPageTracker>;

// Trackers kept: more than this many are pruned ...
inline constexpr std::size_t PC_LOGIN_PAGE_TRACKERS_MAX = 12;
// ... down to this many, oldest first, never the current one.
inline constexpr std::size_t PC_LOGIN_PAGE_TRACKERS_KEEP = 8;

// Monotonic seconds of the process-wide clock (qiv::default_clock()).
double pc_monotonic_seconds();

// The key of the page target generation `ws` belongs to (null: the current one). A
// socket of an older generation is closed and PCPageTargetGenerationChanged thrown.
// Calls through `_pc_login_page_key_slot()`, which starts with the real one.
PCLoginPageKey _pc_login_page_key(qiv::platform::WebSocket* ws);
using LoginPageKeyFn = PCLoginPageKey(qiv::platform::WebSocket* ws);
qiv::HookSlot<LoginPageKeyFn>& _pc_login_page_key_slot();

// The tracker of that generation, created on first use; prunes the table.
std::pair<PCLoginPageKey, PCLoginPageTrackerPtr> _pc_login_page_tracker(qiv::platform::WebSocket* ws = nullptr);

// Latches maintenance from a state record (`maintenance_signals`, `maintenance_sources`)
// and prints "[PC维护] ENTER WEBSITE_MAINTENANCE evidence=…"; does nothing while latched.
PCLoginPageTrackerPtr _pc_enter_website_maintenance(qiv::platform::WebSocket* ws, const qiv::Json& details);

// Releases the latch, clears the page's load facts and prints
// "[PC维护] EXIT WEBSITE_MAINTENANCE duration=<s>s" and "[PC恢复] 开始重新核验网页状态";
// does nothing when not latched.
void _pc_exit_website_maintenance(PCLoginPageTracker& tracker);

// The state record standing for the page while the latch holds and no readable site
// document is available.
qiv::Json _pc_latched_maintenance_details(const PCLoginPageTracker& tracker);

// The whole table, in insertion order.
using PCLoginPageTrackerTable = std::vector<std::pair<PCLoginPageKey, PCLoginPageTrackerPtr>>;

// Puts `table` in place of the current one and returns the one it replaces (the
// self-test starts each scenario from no tracker and gives the runner's back).
PCLoginPageTrackerTable _pc_swap_login_page_trackers(PCLoginPageTrackerTable table);

// The tracker stored under `key`, or null; never creates one.
PCLoginPageTrackerPtr _pc_find_login_page_tracker(const PCLoginPageKey& key);

// The keys of the table in insertion order (tests), and back to an empty table.
std::vector<PCLoginPageKey> _pc_login_page_tracker_keys();
void _reset_login_page_trackers();

}  // namespace qiv_pc_mobile_runner
