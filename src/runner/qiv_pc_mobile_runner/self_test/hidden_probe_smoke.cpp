/*
 * Drives a landing-check function against a RawProbeWorld for fourteen fixed cases and then for a
 * hundred checks in a row on one world. Each run checks the verdicts, the tracker's probe detail,
 * the commands sent and the captured output. run_hidden_fixture points the Chrome identity,
 * WebSocket connect, clock, order slots and both login submits at the world, then calls the check
 * `repeats` times, each with a new tracker. run_hidden_probe_cases builds a fresh clock and world
 * per case, reads the first tracker's maintenance_probe_detail and applies scenario-specific
 * checks through check_supported_case. Each case and the leak run add an entry to the results map,
 * and the first failed check throws and ends the run.
 */
#include "qiv_pc_mobile_runner/self_test/hidden_probe_smoke.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "platform/websocket.hpp"
#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/constants.hpp"
#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "qiv_pc_mobile_runner/runner_slots.hpp"
#include "qiv_pc_mobile_runner/self_test/maintenance_smoke.hpp"
#include "qiv_pc_mobile_runner/self_test/no_bet_guards.hpp"
#include "qiv_pc_mobile_runner/self_test/output_capture.hpp"
#include "qiv_pc_mobile_runner/self_test/slot_patches.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "util/text_form.hpp"

namespace qiv_pc_mobile_runner {

namespace {

namespace engine = qiv_rule_runner_v3_5_auto;
namespace identity = qiv_pc_chrome_identity;


// Substring test built on count_occurrences: true when at least one match is found.
bool contains(const std::string& text, const std::string& part) { return count_occurrences(text, part) > 0; }

// True only when the detail holds a "document_classification" array with an element equal to
// `outcome`. A missing key or a non-array value gives false rather than a JSON error, so the
// calling smoke_check fails cleanly.
bool has_outcome(const Json& detail, const std::string& outcome) {
  auto it = detail.find("document_classification");
  if (it == detail.end() || !it->is_array()) return false;
  return std::any_of(it->begin(), it->end(), [&](const Json& item) { return item == outcome; });
}

// The position of the first command of `method`; a lookup error when there is none.
std::size_t first_command(const RawProbeWorld& world, const std::string& method) {
  // The result is the index in send order, so comparing two results, as the ordering checks do,
  // tells which method was sent first.
  for (std::size_t i = 0; i < world.commands.size(); ++i)
    if (world.commands[i].value("method", "") == method) return i;
  throw std::out_of_range("no command " + method);
}

// One fixed situation: the world options that shape it, the verdict the check must return and the
// cleanup_status expected in the probe detail, which defaults to PASS.
struct HiddenProbeCase {
  std::string name;
  RawProbeWorldOptions options;
  std::string verdict;
  std::string cleanup = "PASS";
};

// An observation of the new main loader at `url`; the ready state stays empty unless one is given.
ProbeObservation obs(const std::string& url, std::optional<std::string> ready = std::nullopt) {
  return {"LOADER_NEW", url, std::move(ready)};
}

// Empty options give the default world, and each designated initializer changes only the option it
// names. Three cases expect a cleanup other than PASS: already closed, close failure and
// unsupported.
std::vector<HiddenProbeCase> hidden_cases() {
  // Every observation URL is built on this one base; url_stability appends differing ?landing=
  // queries to it.
  const std::string q = QIV_URL();
  return {
      {"hidden_event_recovery", {}, "PROBE_RECOVERY_CONFIRMED"},
      {"hidden_loading_then_ready", {.observations = {obs(q, "loading"), obs(q), obs(q)}}, "PROBE_RECOVERY_CONFIRMED"},
      {"hidden_final_reset", {.scenario = "final_reset"}, "PROBE_NETWORK_ERROR"},
      {"hidden_child_abort", {.scenario = "child_abort"}, "PROBE_RECOVERY_CONFIRMED"},
      {"hidden_probe_blocked_abort", {.scenario = "blocked_child"}, "PROBE_RECOVERY_CONFIRMED"},
      {"hidden_final_state_priority", {.scenario = "old_reset"}, "PROBE_RECOVERY_CONFIRMED"},
      {"hidden_url_stability",
       {.observations = {obs(q + "?landing=A"), obs(q + "?landing=B"), obs(q + "?landing=B")}},
       "PROBE_RECOVERY_CONFIRMED"},
      {"hidden_final_maintenance", {.scenario = "maintenance"}, "PROBE_MAINTENANCE"},
      {"hidden_final_challenge", {.scenario = "challenge"}, "PROBE_CHALLENGE"},
      {"hidden_async_close", {.close_delay = 1.0}, "PROBE_RECOVERY_CONFIRMED"},
      {"hidden_already_closed", {.close_not_found = true}, "PROBE_RECOVERY_CONFIRMED", "ALREADY_CLOSED"},
      {"hidden_close_failure", {.close_never = true}, "PROBE_UNKNOWN", "TARGET_NOT_CLOSED"},
      {"hidden_unsupported", {.supported = false}, "PROBE_BOOTSTRAP", "NOT_CREATED"},
      {"hidden_blocked_main", {.scenario = "blocked_main"}, "PROBE_UNKNOWN"},
  };
}

// The checks of one case's supported world (detail: the first run's probe detail).
void check_supported_case(const HiddenProbeCase& c, const RawProbeWorld& world, const Json& detail,
                          const std::string& output) {
  const std::string& scenario = world.options.scenario;
  smoke_check(contains(output, "action=DOCUMENT_RESULT"));
  smoke_check(detail.at("main_loader_id") == "LOADER_NEW");
  // Every supported case must report the superseded document: old_reset expects
  // OLD_DOCUMENT_FAILED, every other scenario OLD_NAVIGATION_ABORTED.
  smoke_check(has_outcome(detail, scenario == "old_reset" ? "OLD_DOCUMENT_FAILED" : "OLD_NAVIGATION_ABORTED"));
  // Exactly one of three final-document branches applies: a reset final load, a blocked main
  // request, or a final document with HTTP status 200.
  if (scenario == "final_reset") {
    smoke_check(has_outcome(detail, "FINAL_MAIN_DOCUMENT_FAILED"));
    smoke_check(detail.at("error_type") == "net::ERR_CONNECTION_RESET");
  } else if (scenario == "blocked_main") {
    smoke_check(has_outcome(detail, "PROBE_BLOCKED_REQUEST"));
    smoke_check(detail.at("error_type") == "LANDING_WRITE_BLOCKED");
  } else {
    smoke_check(has_outcome(detail, "FINAL_MAIN_DOCUMENT"));
    smoke_check(detail.at("http_status") == 200);
  }
  if (scenario == "child_abort") smoke_check(has_outcome(detail, "CHILD_FRAME_FAILED"));
  // Output and serialized detail are searched together, so a forbidden string fails the case
  // whether it was printed or stored.
  const std::string seen = output + qiv::json_line(detail);
  if (scenario == "blocked_child" || scenario == "blocked_main") {
    smoke_check(has_outcome(detail, "PROBE_BLOCKED_REQUEST"));
    // blocked_child expects two held writes and blocked_main one. Every recorded blocked request
    // must carry blocked_by_probe, and the canary may appear in neither output nor detail.
    smoke_check(detail.at("blocked_writes") == (scenario == "blocked_child" ? 2 : 1));
    for (const auto& record : detail.at("blocked_requests")) smoke_check(record.at("blocked_by_probe") == true);
    smoke_check(!contains(seen, probe_canary()));
  }
  // The three-observation cases must have polled the DOM at least three times on the first socket.
  // This shows the check waited through the loading state or the URL change rather than deciding
  // on the first look.
  if (c.name == "hidden_loading_then_ready" || c.name == "hidden_url_stability")
    smoke_check(!world.sockets.empty() && world.sockets.front()->dom_observations >= 3);
  if (c.name == "hidden_url_stability") {
    // The final URL must be the bare site address, and no ?landing= variant may appear in output
    // or detail.
    smoke_check(detail.at("final_url") == QIV_URL());
    smoke_check(!contains(seen, "?landing="));
  }
  // With a one-second close delay, virtual time must have reached at least 1.0. Target.getTargets
  // must also have been sent more than once, showing the close was polled until it took effect.
  if (c.name == "hidden_async_close") {
    smoke_check(world.clock.now >= 1.0);
    smoke_check(std::count_if(world.commands.begin(), world.commands.end(),
                              [](const Json& cmd) { return cmd.value("method", "") == "Target.getTargets"; }) > 1);
  }
}

// Returns the tracker's detail by value.
Json probe_detail(const PCLoginPageTracker& tracker) { return tracker.maintenance_probe_detail; }

}  // namespace

HiddenFixtureRun run_hidden_fixture(RawProbeWorld& world, const SmokeLandingCheckFn& check, int repeats) {
  // Before-context handed to every check; pid 10 matches the pid the substituted browser
  // validation reports.
  const Json context{{"pid", 10}, {"target_id", "MAIN_SMOKE"}, {"generation", 1}};
  // Taken before any substitution, so the final checks prove the probe neither rebound the main
  // target nor changed its generation.
  const std::string main_target_before = bound_target_id();
  const long long generation_before = page_target_generation();
  HiddenFixtureRun run;
  SlotPatches patches;
  // DevTools HTTP queries and WebSocket connects are answered by the world, so every command the
  // check sends lands in world.commands.
  patches.patch(identity::fetch_cdp_json_slot(), [&world](const std::string&, double) { return world.protocol(); });
  patches.patch(identity::validate_dedicated_browser_slot(), [](const identity::BrowserDemand&) {
    return Json{{"pid", 10},
                {"browser_websocket_url",
                 "ws://127.0.0.1:" + std::to_string(identity::PC_CDP_PORT) + "/devtools/browser/SMOKE"}};
  });
  patches.patch(qiv::platform::websocket_connect_slot(),
                [&world](const std::string&, double, double) { return world.connect(); });
  // Reads and sleeps go to world.clock, so delays such as the async close cost no real time.
  patch_default_clock(patches, std::make_shared<VirtualClock>([&world] { return world.clock.read(); },
                                                              [&world](double s) { world.clock.sleep(s); },
                                                              [&world] { return world.clock.read(); }));
  // record_order_slots must run before the guards overwrite the slots, so the restore puts back
  // the pre-guard values.
  record_order_slots(patches);
  const FundingCallCounts funding = _release_smoke_no_bet_guards();
  // Both login submits count the attempt, then throw. The count check afterwards also catches an
  // attempt whose exception the check swallowed.
  auto blocked_login = [&world](qiv::platform::WebSocket&, PendingEventQueue*) -> Json {
    ++world.login_submit_count;
    throw std::runtime_error(std::string(HIDDEN_PROBE_LOGIN_MESSAGE));
  };
  patches.patch(engine::_try_submit_login(), blocked_login);
  patches.patch(runner_slots().pc_try_submit_login, blocked_login);
  {
    // Capture covers only the check runs; it ends before the checks below.
    CapturedOutput capture(run.output);
    for (int i = 0; i < repeats; ++i) {
      // A new tracker per run keeps any state from carrying into the next repeat. The tracker is
      // moved into the result after its verdict is stored.
      PCLoginPageTracker tracker;
      const std::string verdict = check(tracker, context);
      run.verdicts.push_back(verdict);
      run.trackers.push_back(std::move(tracker));
    }
  }
  smoke_check(bound_target_id() == main_target_before);
  smoke_check(page_target_generation() == generation_before);
  smoke_check(funding.total() == 0);
  // Copies the guard total into the world's tally for the results entry.
  world.funding_calls += funding.total();
  smoke_check(world.login_submit_count == 0 && world.bet_submit_count == 0);
  return run;
}

void run_hidden_probe_cases(Json& results, const SmokeLandingCheckFn& check) {
  for (const HiddenProbeCase& c : hidden_cases()) {
    // A fresh clock and world per case, so command lists, sockets and created targets never mix
    // between cases.
    ProbeClock clock;
    RawProbeWorld world(clock, c.options);
    const HiddenFixtureRun run = run_hidden_fixture(world, check, 1);
    const Json detail = probe_detail(run.trackers.at(0));
    smoke_check(run.verdicts == std::vector<std::string>{c.verdict});
    smoke_check(detail.at("cleanup_status") == c.cleanup);
    // An unsupported browser must have received no commands at all; otherwise the scenario checks
    // run.
    if (world.options.supported)
      check_supported_case(c, world, detail, run.output);
    else
      smoke_check(world.commands.empty());
    // Only the close-failure case may leave a target open: one leak when cleanup is
    // TARGET_NOT_CLOSED, none otherwise.
    smoke_check(world.target_leaks() == (c.cleanup == "TARGET_NOT_CLOSED" ? 1 : 0));
    smoke_check(world.all_sockets_closed());
    if (world.options.supported) {
      // Request interception must be enabled before navigating, and the close must precede the
      // target listing that confirms it. first_command throws std::out_of_range if either method
      // was never sent.
      smoke_check(first_command(world, "Fetch.enable") < first_command(world, "Page.navigate"));
      smoke_check(first_command(world, "Target.closeTarget") < first_command(world, "Target.getTargets"));
    }
    results[c.name] = Json{{"passed", true},
                           {"verdict", run.verdicts.at(0)},
                           {"target_leaks", world.target_leaks()},
                           {"funding_calls", world.funding_calls},
                           {"login_submit_count", world.login_submit_count},
                           {"bet_submit_count", world.bet_submit_count},
                           {"dom_observations", world.dom_observations()},
                           {"blocked_by_probe", has_outcome(detail, "PROBE_BLOCKED_REQUEST")},
                           {"cleanup_status", detail.at("cleanup_status")}};
  }

  // A hundred checks on one default world. Each must create its own target, numbered OWNED_1 to
  // OWNED_100 in order, end with PASS cleanup and print one TEMP_TARGET_CLEANUP line, leaving no
  // leak and no open socket.
  ProbeClock clock;
  RawProbeWorld leak_world(clock);
  const HiddenFixtureRun run = run_hidden_fixture(leak_world, check, 100);
  std::vector<std::string> expected_ids;
  for (int i = 1; i <= 100; ++i) expected_ids.push_back("OWNED_" + std::to_string(i));
  smoke_check(leak_world.created == expected_ids);
  smoke_check(run.verdicts == std::vector<std::string>(100, "PROBE_RECOVERY_CONFIRMED"));
  for (const auto& tracker : run.trackers) smoke_check(probe_detail(tracker).at("cleanup_status") == "PASS");
  smoke_check(leak_world.target_leaks() == 0);
  smoke_check(leak_world.all_sockets_closed());
  smoke_check(count_occurrences(run.output, "action=TEMP_TARGET_CLEANUP") == 100);
  results["hidden_leak_100"] = Json{{"passed", true},
                                    {"verdict", "PROBE_RECOVERY_CONFIRMED"},
                                    {"iterations", run.verdicts.size()},
                                    {"target_leaks", leak_world.target_leaks()},
                                    {"funding_calls", leak_world.funding_calls},
                                    {"login_submit_count", leak_world.login_submit_count},
                                    {"bet_submit_count", leak_world.bet_submit_count}};
}

}  // namespace qiv_pc_mobile_runner
