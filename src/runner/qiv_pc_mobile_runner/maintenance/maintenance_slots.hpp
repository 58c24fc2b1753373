#pragma once
// The parts a maintenance episode is made of, each replaceable so that the runner's
// self-tests and the tests can drive an episode, a probe round or a landing check in a
// world of their own. Every slot starts with the real part; the browser-level socket
// of the landing check is opened through browser_socket_connect_slot(), the dedicated
// browser is proven through validate_dedicated_browser_slot() and the protocol
// description read through fetch_cdp_json_slot().
#include <string>

#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "util/hook_slot.hpp"

namespace qiv_pc_mobile_runner {

using ConnectPageFn = PageSession();
using ClassifyPageFn = Json(WebSocket& ws, PendingEventQueue* pending);
using MaintenancePollFn = bool(double poll_seconds);
using MaintenanceProbeFn = std::string(WebSocket& ws, PendingEventQueue* pending, PCLoginPageTracker& tracker);
using MaintenanceNavigationFn = bool(WebSocket& ws, PendingEventQueue* pending, PCLoginPageTracker& tracker);
using LandingCheckFn = std::string(WebSocket& ws, PendingEventQueue* pending, PCLoginPageTracker& tracker,
                                   const Json& before_context);

struct MaintenanceSlots {
  MaintenanceSlots();
  qiv::HookSlot<ConnectPageFn> connect_page;                    // connect_page
  qiv::HookSlot<ClassifyPageFn> login_state_details;            // pc_login_state_details
  qiv::HookSlot<MaintenancePollFn> wait_for_maintenance_poll;   // pc_wait_for_maintenance_poll
  qiv::HookSlot<MaintenanceProbeFn> run_maintenance_probe;      // _pc_run_maintenance_probe
  qiv::HookSlot<MaintenanceNavigationFn> fresh_reload_once;     // _pc_fresh_reload_after_maintenance_once
  qiv::HookSlot<MaintenanceProbeFn> probe_site_recovery;        // _pc_probe_maintenance_site_recovery
  qiv::HookSlot<LandingCheckFn> verify_bootstrap_landing;       // _pc_verify_maintenance_bootstrap_landing
};

MaintenanceSlots& maintenance_slots();
void reset_maintenance_slots();

}  // namespace qiv_pc_mobile_runner
