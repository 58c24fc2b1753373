/*
 * Keeps a process-wide table of login page trackers keyed by bound target id and page target
 * generation, and finds or creates the current one under _PC_LOGIN_PAGE_STATE_LOCK while pruning
 * old entries. _pc_enter_website_maintenance sets the maintenance latch from a state record's
 * signals and sources. _pc_exit_website_maintenance releases it and clears the page's load facts
 * so the next check starts fresh. The remaining functions read, swap or clear the table, each
 * under the same lock.
 */
#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "qiv_pc_mobile_runner/output_protocol.hpp"
#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "util/clock.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {

namespace {

// The table, in insertion order; guarded by _PC_LOGIN_PAGE_STATE_LOCK().
std::vector<std::pair<PCLoginPageKey, PCLoginPageTrackerPtr>>& trackers() {
  // A function-local static, so the table exists from the first call; a vector rather than a map
  // keeps insertion order, which pruning uses to drop the oldest first.
  static std::vector<std::pair<PCLoginPageKey, PCLoginPageTrackerPtr>> table;
  return table;
}

// Copies the array stored under `key`; a missing or non-array member gives an empty list, so
// callers loop over nothing.
std::vector<qiv::Json> entries_of(const qiv::Json& record, const char* key) {
  const qiv::Json& value = qiv::json::member(record, key);
  if (!value.is_array()) return {};
  return std::vector<qiv::Json>(value.begin(), value.end());
}

}  // namespace

double pc_monotonic_seconds() {
  // Converts the monotonic time point's distance from its epoch into seconds as a double; only
  // differences between two such values carry meaning.
  const auto since = qiv::default_clock().monotonic().time_since_epoch();
  return std::chrono::duration<double>(since).count();
}

qiv::HookSlot<LoginPageKeyFn>& _pc_login_page_key_slot() {
  // The default hook calls require_current_page_target_generation first, so a stale socket fails
  // before any key is built; an empty bound target id becomes "<unbound>", so all unbound pages
  // share one key per generation.
  static qiv::HookSlot<LoginPageKeyFn> slot([](qiv::platform::WebSocket* ws) -> PCLoginPageKey {
    const long long generation = require_current_page_target_generation(ws);
    const std::string target = bound_target_id();
    return {target.empty() ? std::string("<unbound>") : target, generation};
  });
  return slot;
}

PCLoginPageKey _pc_login_page_key(qiv::platform::WebSocket* ws) { return _pc_login_page_key_slot().get()(ws); }

std::pair<PCLoginPageKey, PCLoginPageTrackerPtr> _pc_login_page_tracker(qiv::platform::WebSocket* ws) {
  // The key is computed before the lock is taken, so the hook, which may close a socket or throw,
  // never runs while the table is locked.
  const PCLoginPageKey key = _pc_login_page_key(ws);
  std::lock_guard<std::mutex> guard(_PC_LOGIN_PAGE_STATE_LOCK());
  auto& table = trackers();
  PCLoginPageTrackerPtr tracker;
  // The loop runs to the end, so with duplicate keys the last match wins; this function never adds
  // a key that is already present.
  for (const auto& [k, t] : table) {
    if (k == key) tracker = t;
  }
  if (!tracker) {
    tracker = std::make_shared<PCLoginPageTracker>();
    table.emplace_back(key, tracker);
  }
  // Example: with 13 entries and the current key third, the loop erases the first two, skips the
  // current one, then erases later entries until 8 remain; the current key survives even as the
  // oldest.
  if (table.size() > PC_LOGIN_PAGE_TRACKERS_MAX) {
    for (auto it = table.begin(); it != table.end() && table.size() > PC_LOGIN_PAGE_TRACKERS_KEEP;) {
      it = it->first == key ? std::next(it) : table.erase(it);
    }
  }
  return {key, tracker};
}

PCLoginPageTrackerPtr _pc_enter_website_maintenance(qiv::platform::WebSocket* ws, const qiv::Json& details) {
  PCLoginPageTrackerPtr tracker = _pc_login_page_tracker(ws).second;
  PCLoginPageTracker& t = *tracker;
  // Entering while latched is a no-op, so repeated maintenance sightings keep the first start time
  // and signals.
  if (t.maintenance_active) return tracker;
  const double now = pc_monotonic_seconds();
  t.maintenance_active = true;
  t.maintenance_started_at = now;
  t.maintenance_last_heartbeat = now;
  t.maintenance_recovery_proofs = 0;
  t.maintenance_last_probe_at.reset();
  t.maintenance_last_probe_result = "NONE";
  t.maintenance_probe_no = 0;

  const std::vector<std::string>& known = PC_MAINTENANCE_SIGNALS();
  std::vector<std::string> names;
  // Keeps only known signal names, each once, then sorts them: a list of B, A, A and an unknown
  // name, with A and B known, gives A, B.
  for (const qiv::Json& item : entries_of(details, "maintenance_signals")) {
    if (!item.is_string()) continue;
    const std::string& name = item.get_ref<const std::string&>();
    if (std::find(known.begin(), known.end(), name) != known.end() &&
        std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  t.maintenance_signals = names;

  t.maintenance_source_urls.clear();
  // Only sources with a positive numeric depth add a URL; depth 0, a negative depth or a
  // non-number is skipped.
  for (const qiv::Json& source : entries_of(details, "maintenance_sources")) {
    if (!source.is_object()) continue;
    const qiv::Json& depth = qiv::json::member(source, "depth");
    if (!depth.is_number() || depth.get<double>() <= 0) continue;
    t.maintenance_source_urls.push_back(_pc_safe_page_url_value(qiv::json::member(source, "url")));
  }

  // The evidence list is the sorted names joined by commas, empty when no known signal was
  // supplied.
  print_line("[PC维护] ENTER WEBSITE_MAINTENANCE evidence=" + qiv::text::join(names, ",") +
             "；AUTO已安全暂停；EXECUTION_GATE=CLOSED。");
  return tracker;
}

void _pc_exit_website_maintenance(PCLoginPageTracker& tracker) {
  if (!tracker.maintenance_active) return;
  // Clamped at 0 so the printed duration is never negative.
  const double duration = std::max(0.0, pc_monotonic_seconds() - tracker.maintenance_started_at);
  tracker.maintenance_active = false;
  // Clearing the load start, the failure and the request map makes the next check measure loading
  // afresh; network_seen is kept, so events already folded are not folded again, and a null
  // signature makes the next diagnostics line print.
  tracker.loading_started_at.reset();
  tracker.network_failure = false;
  tracker.network_error_text.clear();
  tracker.network_requests = qiv::Json::object();
  tracker.last_diagnostic_signature = nullptr;
  char seconds[64];
  // One decimal place: 42.37 seconds prints as "42.4s".
  std::snprintf(seconds, sizeof seconds, "%.1f", duration);
  print_line(std::string("[PC维护] EXIT WEBSITE_MAINTENANCE duration=") + seconds + "s");
  print_line("[PC恢复] 开始重新核验网页状态");
}

qiv::Json _pc_latched_maintenance_details(const PCLoginPageTracker& tracker) {
  // Built from the tracker alone, so it reports only the signals stored at entry.
  return qiv::Json{{"state", "WEBSITE_MAINTENANCE"},
                   {"reason", "last explicit maintenance evidence awaits a readable QIV document"},
                   {"maintenance_signals", tracker.maintenance_signals},
                   {"maintenance_probe_unavailable", true}};
}

std::vector<PCLoginPageKey> _pc_login_page_tracker_keys() {
  std::lock_guard<std::mutex> guard(_PC_LOGIN_PAGE_STATE_LOCK());
  std::vector<PCLoginPageKey> keys;
  for (const auto& entry : trackers()) keys.push_back(entry.first);
  return keys;
}

// The caller's table is installed and the previous one handed back in one locked step.
PCLoginPageTrackerTable _pc_swap_login_page_trackers(PCLoginPageTrackerTable table) {
  std::lock_guard<std::mutex> guard(_PC_LOGIN_PAGE_STATE_LOCK());
  std::swap(trackers(), table);
  return table;
}

PCLoginPageTrackerPtr _pc_find_login_page_tracker(const PCLoginPageKey& key) {
  std::lock_guard<std::mutex> guard(_PC_LOGIN_PAGE_STATE_LOCK());
  // Returns the first match, whereas _pc_login_page_tracker keeps the last; the two agree while
  // keys are unique.
  for (const auto& entry : trackers())
    if (entry.first == key) return entry.second;
  return nullptr;
}

void _reset_login_page_trackers() {
  std::lock_guard<std::mutex> guard(_PC_LOGIN_PAGE_STATE_LOCK());
  trackers().clear();
}

}  // namespace qiv_pc_mobile_runner
