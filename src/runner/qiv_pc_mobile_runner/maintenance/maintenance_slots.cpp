#include "qiv_pc_mobile_runner/maintenance/maintenance_slots.hpp"

#include "qiv_pc_mobile_runner/login_state/login_state_classifier.hpp"
#include "qiv_pc_mobile_runner/maintenance/episode.hpp"
#include "qiv_pc_mobile_runner/maintenance/hidden_landing.hpp"
#include "qiv_pc_mobile_runner/maintenance/probe_round.hpp"
#include "qiv_pc_mobile_runner/maintenance/site_probe.hpp"
#include "qiv_pc_mobile_runner/page_connection.hpp"

namespace qiv_pc_mobile_runner {

MaintenanceSlots::MaintenanceSlots()
    : connect_page([] { return qiv_pc_mobile_runner::connect_page(); }),
      login_state_details([](WebSocket& ws, PendingEventQueue* pending) { return pc_login_state_details(ws, pending); }),
      wait_for_maintenance_poll([](double poll_seconds) { return pc_wait_for_maintenance_poll(poll_seconds); }),
      run_maintenance_probe(_pc_run_maintenance_probe),
      fresh_reload_once(_pc_fresh_reload_after_maintenance_once),
      probe_site_recovery(_pc_probe_maintenance_site_recovery),
      verify_bootstrap_landing(_pc_verify_maintenance_bootstrap_landing) {}

MaintenanceSlots& maintenance_slots() {
  static MaintenanceSlots slots;
  return slots;
}

void reset_maintenance_slots() {
  auto& s = maintenance_slots();
  s.connect_page.reset();
  s.login_state_details.reset();
  s.wait_for_maintenance_poll.reset();
  s.run_maintenance_probe.reset();
  s.fresh_reload_once.reset();
  s.probe_site_recovery.reset();
  s.verify_bootstrap_landing.reset();
}

}  // namespace qiv_pc_mobile_runner
