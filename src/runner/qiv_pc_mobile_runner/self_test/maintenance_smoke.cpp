/*
 * Runs each session-recovery scenario against a ScenarioFixture, then the hidden-probe cases, and
 * builds one result map. For each scenario, run_recovery_scenario records the order slots and
 * installs the no-bet guards. substitute then points the tracker table, page evidence, page
 * connects, poll waits, clock, engine page checks, CDP calls, page fetch and site session at the
 * fixture. act_and_check calls the runner's own entries through maintenance_smoke_code and checks
 * the fixture's counters and the captured output. The patches live for one scenario, so each
 * scenario starts from the slots' earlier values.
 */
#include "qiv_pc_mobile_runner/self_test/maintenance_smoke.hpp"

#include <algorithm>
#include <memory>

#include "qiv_pc_mobile_runner/login/login_slots.hpp"
#include "qiv_pc_mobile_runner/login_state/login_state_classifier.hpp"
#include "qiv_pc_mobile_runner/maintenance/episode.hpp"
#include "qiv_pc_mobile_runner/maintenance/maintenance_slots.hpp"
#include "qiv_pc_mobile_runner/recovery/orchestrator.hpp"
#include "qiv_pc_mobile_runner/recovery/recovery_slots.hpp"
#include "qiv_pc_mobile_runner/login_state/login_state_slots.hpp"
#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "qiv_pc_mobile_runner/self_test/hidden_probe_smoke.hpp"
#include "qiv_pc_mobile_runner/self_test/output_capture.hpp"
#include "qiv_pc_mobile_runner/self_test/release_smoke.hpp"
#include "qiv_pc_mobile_runner/self_test/scenario_fixture.hpp"
#include "qiv_pc_mobile_runner/self_test/slot_patches.hpp"
#include "qiv_pc_mobile_runner/self_test/virtual_clock.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_pc_mobile_runner/page_state/login_page_tracker.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"

namespace qiv_pc_mobile_runner {

namespace {

namespace engine = qiv_rule_runner_v3_5_auto;
namespace bridge = qiv_single_bet_test_v1_5;
using qiv::platform::WebSocket;

// The socket the simulated page hands out: nothing ever arrives, closing does nothing.
class SmokeSocket final : public WebSocket {
 public:
  void send_text(const std::string&) override {}
  // Every read times out at once, so code polling this socket sees silence instead of blocking.
  std::string receive_text() override { throw qiv::platform::WebSocketTimeout("smoke socket"); }
  void set_receive_timeout(double) override {}
  double receive_timeout() const override { return 0.5; }
  void close() override {}
  bool is_open() const override { return true; }
};

// Passes no old socket, so recovery must open its page through the patched connect_page.
void recover_pc_auto_session_entry(Json& state, const std::string& reason) {
  recover_pc_auto_session(nullptr, state, reason);
}

bool contains(const std::string& text, const std::string& part) { return count_occurrences(text, part) > 0; }

// The substitutions of one scenario whose slots exist in the runner, the engine and the
// page bridge, in the order of the table they come from.
void substitute(SlotPatches& patches, ScenarioFixture& f, const std::function<engine::ReconcileFn>& real_reconcile) {
  // One evidence source feeds both the login-state and login slots, so both paths see the same
  // fixture page.
  auto top = [&f](WebSocket&, PendingEventQueue*) { return f.top(); };
  auto no_controls = [](WebSocket&, PendingEventQueue*) { return Json{{"state", "NOT_VISIBLE"}}; };
  // Installs an empty tracker table; the returned closure swaps the saved table back. shared_ptr
  // keeps the saved table alive inside the copyable std::function.
  patches.patch_with([]() -> std::function<void()> {
    auto previous = std::make_shared<PCLoginPageTrackerTable>(_pc_swap_login_page_trackers({}));
    return [previous] { _pc_swap_login_page_trackers(std::move(*previous)); };
  });
  // Every page maps to the single key SMOKE/1, the same key bootstrap_only looks up afterwards.
  patches.patch(_pc_login_page_key_slot(), [](WebSocket*) { return PCLoginPageKey{"SMOKE", 1}; });
  patches.patch(target_binding_slots().invalidate_bound_page_target, [](WebSocket*) {});
  patches.patch(login_state_slots().top_page_evidence, top);
  patches.patch(login_slots().pc_top_page_evidence, top);
  patches.patch(login_state_slots().deep_login_controls, no_controls);
  patches.patch(login_slots().pc_deep_login_controls, no_controls);
  patches.patch(login_state_slots().verified_bound_target_context, [&f](WebSocket&) { return f.context; });
  // Each connect yields a new session around a silent SmokeSocket.
  auto connect = [] {
    PageSession session;
    session.ws = std::make_shared<PageSocket>(std::make_unique<SmokeSocket>());
    return session;
  };
  patches.patch(recovery_slots().connect_page, connect);
  patches.patch(maintenance_slots().connect_page, connect);
  // bootstrap_only gets PROBE_BOOTSTRAP from every landing check; any other scenario gets a
  // confirmed recovery.
  patches.patch(maintenance_slots().verify_bootstrap_landing,
                [&f](WebSocket&, PendingEventQueue*, PCLoginPageTracker&, const Json&) -> std::string {
                  return f.scenario == "bootstrap_only" ? "PROBE_BOOTSTRAP" : "PROBE_RECOVERY_CONFIRMED";
                });
  patches.patch(maintenance_slots().wait_for_maintenance_poll, [&f](double seconds) { return f.wait(seconds); });
  patches.patch(runner_slots().pc_popup_visible, [](WebSocket&, PendingEventQueue*) { return false; });
  patches.patch(target_binding_slots().target_gate_pending_for, [](WebSocket*) { return false; });
  // The process's sleep does nothing; a retry loop of the code under test that never
  // ends is stopped like a poll wait that never ends.
  patch_default_clock(patches, std::make_shared<VirtualClock>([&f] { return f.now; }, [&f](double) {
                        smoke_check(++f.sleeps <= PC_SMOKE_MAX_SLEEPS, "maintenance smoke did not terminate");
                      }));
  patches.patch(engine::_page_url(), [](WebSocket&, PendingEventQueue*) { return QIV_URL(); });
  patches.patch(engine::_page_is_qiv(), [](WebSocket&, PendingEventQueue*) { return true; });
  patches.patch(engine::_try_submit_login(), [&f](WebSocket&, PendingEventQueue*) { return f.submit(); });
  // Logs the call in the fixture's order, then runs the reconcile read before patching, so the
  // wrapper never calls itself.
  patches.patch(engine::reconcile_incomplete_attempts(),
                [&f, real = real_reconcile](WebSocket& ws, PendingEventQueue* pending, Json& state) {
                  f.reconcile_mark();
                  return real(ws, pending, state);
                });
  patches.patch(bridge::cdp_call_slot(), [&f](WebSocket&, const std::string& method, const Json& params,
                                              PendingEventQueue*, double, const bridge::EventObserver&) {
    return f.cdp(method, params);
  });
  patches.patch(bridge::page_fetch_slot(),
                [&f](WebSocket&, PendingEventQueue*, const std::string&, double) { return f.health(); });
  // Sets fixed smoke identifiers, an empty timestamp and a transform URL on the site address; the
  // closure restores the saved session.
  patches.patch_with([]() -> std::function<void()> {
    const bridge::SiteSession previous = bridge::site_session();
    bridge::SiteSession smoke = previous;
    smoke.session_uid = "release-smoke";
    smoke.session_ver = "release-smoke";
    smoke.session_ts = "";
    smoke.transform_url = QIV_URL() + "transform.php";
    bridge::set_site_session(smoke);
    return [previous] { bridge::set_site_session(previous); };
  });
}


// A maintenance wait must end cleared after exactly `navigations` navigations, with no health
// fetch and no login.
void check_cleared_by_navigations(const ScenarioFixture& f, long long navigations) {
  smoke_check(f.cleared, "static DOM cannot clear itself");
  smoke_check(f.count("navigate") == navigations);
  smoke_check(f.count("health") == 0 && f.count("login") == 0);
}

// The scenario's action and its own checks.
void act_and_check(ScenarioFixture& f, const CapturedOutput& capture) {
  auto& code = maintenance_smoke_code();
  const std::string& s = f.scenario;
  // These four scenarios first classify the page; the record must be WEBSITE_MAINTENANCE before
  // the wait runs.
  if (s == "waiting" || s == "fresh_budget" || s == "navigation_error" || s == "network_unknown") {
    const Json details = code.classify.get()();
    smoke_check(details.value("state", "") == "WEBSITE_MAINTENANCE");
    code.wait_for_website_maintenance.get()(details);
    if (s == "waiting") {
      check_cleared_by_navigations(f, 1);
      // The first ten poll intervals are 30 s and every later one 60 s. For example, index 10, the
      // eleventh wait, must be 60.
      for (std::size_t i = 0; i < f.intervals.size(); ++i) smoke_check(f.intervals[i] == (i < 10 ? 30.0 : 60.0));
      smoke_check(count_occurrences(capture.text(), "STILL_MAINTENANCE") == 2);
    } else if (s == "network_unknown") {
      check_cleared_by_navigations(f, 1);
      smoke_check(f.count("probe") == 4);
      smoke_check(contains(capture.text(), "PROBE_NETWORK_ERROR") && contains(capture.text(), "PROBE_UNKNOWN"));
    } else {
      // fresh_budget and navigation_error need two navigations at least 120 virtual seconds apart,
      // with six or more probes.
      check_cleared_by_navigations(f, 2);
      smoke_check(f.count("probe") >= 6);
      smoke_check(f.navigation_times.size() == 2);
      smoke_check(f.navigation_times[1] - f.navigation_times[0] >= 120.0);
    }
  } else if (s == "authenticated" || s == "login") {
    // Minimal order state: an empty events object.
    Json state{{"events", Json::object()}};
    code.recover_pc_auto_session.get()(state, "compiled maintenance smoke");
    smoke_check(f.count("navigate") == 1);
    smoke_check(f.count("login") == (s == "login" ? 1 : 0));
    // Recovery must fetch health twice and then reconcile, in exactly that order.
    smoke_check(f.order == std::vector<std::string>{"health", "health", "reconcile"});
    if (s == "authenticated") smoke_check(contains(capture.text(), "AUTHENTICATED_DATA_OK"));
    smoke_check(contains(capture.text(), "继续AUTO"));
  } else if (s == "spinner") {
    smoke_check(code.classify.get()().value("state", "") == "LOGIN_PAGE_LOADING");
  } else if (s == "bootstrap_only") {
    // The wait must end through StopSmoke; a normal return reaches smoke_check(false). After four
    // probes there must be no navigation, no clearing and no recovery proof on the tracker.
    const Json details = code.classify.get()();
    try {
      code.wait_for_website_maintenance.get()(details);
      smoke_check(false);
    } catch (const StopSmoke&) {
    }
    smoke_check(f.count("probe") == 4 && f.count("navigate") == 0);
    smoke_check(!f.cleared);
    const PCLoginPageTrackerPtr tracker = _pc_find_login_page_tracker(PCLoginPageKey{"SMOKE", 1});
    smoke_check(tracker && tracker->maintenance_recovery_proofs == 0);
    smoke_check(contains(capture.text(), "PROBE_BOOTSTRAP"));
  } else {
    // A scenario name without a branch fails.
    smoke_check(false);
  }
}

}  // namespace

int count_occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  // Each search restarts past the previous match, so matches never overlap: "aa" in "aaaa" counts
  // 2.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

void smoke_check(bool condition, const char* message) {
  if (!condition) throw SmokeCheckFailed(message);
}

// Each slot starts with the runner's real entry. classify and verify_landing build a silent socket
// and an empty queue per call.
MaintenanceSmokeCode::MaintenanceSmokeCode()
    : classify([]() -> Json {
        SmokeSocket idle;
        PendingEventQueue pending;
        return pc_login_state_details(idle, &pending);
      }),
      wait_for_website_maintenance([](const Json& details) { pc_wait_for_website_maintenance(details); }),
      recover_pc_auto_session([](Json& state, const std::string& reason) {
        recover_pc_auto_session_entry(state, reason);
      }),
      verify_landing([](PCLoginPageTracker& tracker, const Json& before) {
        SmokeSocket idle;
        PendingEventQueue pending;
        // Goes through the maintenance slot, so it reaches whatever landing check the slot holds
        // at call time.
        return maintenance_slots().verify_bootstrap_landing.get()(idle, &pending, tracker, before);
      }) {}

MaintenanceSmokeCode& maintenance_smoke_code() {
  // Function-local static, created on first use and shared by every caller, so a replaced slot
  // stays replaced until set back.
  static MaintenanceSmokeCode code;
  return code;
}

const std::vector<std::string>& maintenance_smoke_scenarios() {
  static const std::vector<std::string> names{"waiting", "fresh_budget", "navigation_error", "authenticated",
                                              "login",   "spinner",      "bootstrap_only",   "network_unknown"};
  return names;
}

void run_recovery_scenario(const std::string& scenario, Json& results) {
  ScenarioFixture f(scenario);
  // Read before any patch, so the reconcile wrapper calls the earlier value.
  const auto real_reconcile = engine::reconcile_incomplete_attempts().get();
  SlotPatches patches;
  // Recorded before the guards are installed, so the restore brings back the pre-guard order
  // slots.
  record_order_slots(patches);
  f.funding = _release_smoke_no_bet_guards();
  substitute(patches, f, real_reconcile);
  {
    CapturedOutput capture(f.output);
    act_and_check(f, capture);
    const std::string output = capture.text();
    // Checks common to every scenario: no reload, no guarded order call, and no broken-login or
    // lasting-unknown message.
    smoke_check(f.count("reload") == 0);
    smoke_check(f.funding.total() == 0);
    smoke_check(!contains(output, "LOGIN_PAGE_BROKEN"));
    smoke_check(!contains(output, "UNKNOWN持续"));
  }
  // The entry is the fixture's counters plus funding_calls 0, which the total check above proved,
  // and passed.
  Json entry = f.counts;
  entry["funding_calls"] = 0;
  entry["passed"] = true;
  results[scenario] = entry;
}

qiv::Json run_compiled_maintenance_recovery_smoke() {
  if (!compiled_smoke_switch_on("QIV_PC_COMPILED_SMOKE_TEST"))
    throw std::runtime_error(std::string(MAINTENANCE_SMOKE_NEEDS_RELEASE_ENTRY));
  Json results = Json::object();
  for (const std::string& scenario : maintenance_smoke_scenarios()) run_recovery_scenario(scenario, results);
  // The hidden-probe cases run after all scenarios, through the verify_landing slot.
  run_hidden_probe_cases(results, [](PCLoginPageTracker& tracker, const Json& before) {
    return maintenance_smoke_code().verify_landing.get()(tracker, before);
  });
  return results;
}

}  // namespace qiv_pc_mobile_runner
