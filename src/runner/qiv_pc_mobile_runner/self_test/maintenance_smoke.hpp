#pragma once
// The maintenance-recovery self-test: the runner's own login-state classifier, session
// recovery, maintenance episode and hidden landing check driven against simulated pages
// and a simulated browser on a virtual clock, giving one verdict map.
#include <functional>
#include <vector>
#include <stdexcept>
#include <string>
#include <string_view>

#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

inline constexpr std::string_view MAINTENANCE_SMOKE_NEEDS_RELEASE_ENTRY =
    "maintenance smoke requires the no-bet release entry";

// A check of the self-test that did not hold (the message names it, or is empty).
class SmokeCheckFailed : public std::logic_error {
 public:
  explicit SmokeCheckFailed(const std::string& what = "") : std::logic_error(what) {}
};

// Fails with SmokeCheckFailed(`message`) unless `condition` holds.
void smoke_check(bool condition, const char* message = "");

// Non-overlapping occurrences of `part` in `text`.
int count_occurrences(const std::string& text, const std::string& part);

// The runner's own code the self-test drives, each starting with the real entry
// (replaceable for the harness's tests).
struct MaintenanceSmokeCode {
  MaintenanceSmokeCode();
  // pc_login_state_details with no socket and a new empty queue.
  qiv::HookSlot<qiv::Json()> classify;
  // pc_wait_for_website_maintenance for the record just classified.
  qiv::HookSlot<void(const qiv::Json& details)> wait_for_website_maintenance;
  // recover_pc_auto_session with no old socket, the given order state and reason.
  qiv::HookSlot<void(qiv::Json& state, const std::string& reason)> recover_pc_auto_session;
  // _pc_verify_maintenance_bootstrap_landing with no socket, a new queue, the tracker
  // and the state before the check; returns the probe class.
  qiv::HookSlot<std::string(PCLoginPageTracker& tracker, const qiv::Json& before_context)> verify_landing;
};

MaintenanceSmokeCode& maintenance_smoke_code();

// The session-recovery scenarios, in the order they run.
const std::vector<std::string>& maintenance_smoke_scenarios();

// Scenario or case name -> entry, every entry "passed": true; the whole map only when
// every scenario and case passed. Refuses (std::runtime_error
// MAINTENANCE_SMOKE_NEEDS_RELEASE_ENTRY) without QIV_PC_COMPILED_SMOKE_TEST=1, before
// substituting anything. Expects the no-bet guards installed; every slot it replaces
// holds its earlier value again when it returns or fails.
qiv::Json run_compiled_maintenance_recovery_smoke();

// One session-recovery scenario: its substitutions, its action and checks with standard
// output captured, then its entry in `results`. Everything is put back, also on failure.
void run_recovery_scenario(const std::string& scenario, qiv::Json& results);

}  // namespace qiv_pc_mobile_runner
