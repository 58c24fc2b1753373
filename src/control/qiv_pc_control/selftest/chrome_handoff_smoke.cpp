/*
 * Drives the window's real browser-wait, embed, hide and cleanup operations against HandoffWorld
 * through 13 named scenarios. run_wait resets the world's state, clock and logs for each scenario.
 * It builds a fresh window and checks the outcome of wait_for_launched_chrome_identity against the
 * scenario's expectation. The window from certain scenarios is then reused by the embedding,
 * pid-reuse and cleanup checks. run_chrome_handoff_smoke runs everything inside a
 * ReplacementScope, checks for unsafe calls, leaked handles and restored entry points, and builds
 * the result record.
 */
#include "qiv_pc_control/selftest/chrome_handoff_smoke.hpp"

#include <algorithm>
#include <stdexcept>

#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "qiv_pc_chrome_identity/process_identity.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/embedded_browser/browser_launch.hpp"
#include "qiv_pc_control/embedded_browser/embed_check.hpp"
#include "qiv_pc_control/embedded_browser/window_embedding.hpp"
#include "qiv_pc_control/entry.hpp"
#include "qiv_pc_control/selftest/replacement_scope.hpp"

namespace qiv_pc_control::selftest {
namespace ci = qiv_pc_chrome_identity;
using qiv::Json;

namespace {

// Seconds on the world's fake clock; a failing scenario must have waited at least WAIT_TIMEOUT
// before giving up.
constexpr double WAIT_TIMEOUT = 1.0;
constexpr double WAIT_POLL = 0.25;

// The defaults describe a launcher that exited with status 0 and an empty config, which leaves
// every world default in place; an empty exit_status means the launcher is still running.
struct Scenario {
  std::string name;
  bool expect_pass = true;
  std::optional<int> exit_status = 0;
  Json config = Json::object();
};

// The window is kept so later checks act on the very window that adopted the browser.
struct WaitOutcome {
  std::unique_ptr<App> app;
  std::string failure;  // the refusal's message, for a scenario that must fail
};

// True when any log entry's fields hold `field` with exactly this text, whatever the section.
bool logged(const HandoffWorld& world, const char* field, const std::string& value) {
  return std::any_of(world.logs.begin(), world.logs.end(), [&](const auto& entry) {
    return ci::present_text_field(entry.second, field) == value;
  });
}

// One scenario: a fresh bare window waits for the launched browser's identity.
WaitOutcome run_wait(HandoffWorld& world, const Scenario& s) {
  // State is replaced whole so keys from the previous scenario never carry over.
  world.state = s.config;
  world.reset_clock();
  world.logs.clear();
  WaitOutcome out{world.app_instance(s.exit_status), {}};
  App& app = *out.app;
  std::optional<Json> identity;
  // Only runtime_error counts as a refusal; any other error escapes and ends the run.
  try {
    identity = wait_for_launched_chrome_identity(app, SMOKE_LAUNCHER_PID, WAIT_TIMEOUT, WAIT_POLL);
  } catch (const std::runtime_error& e) {
    out.failure = e.what();
  }
  if (identity) {
    require(s.expect_pass, s.name + "_UNEXPECTED_PASS");
    const long long listener = world.browser_pid();
    // Both the window's chrome_pid and the identity's pid must be the listener: 3780 by default,
    // or 6800 in same_pid, where the config makes the launcher the listener.
    require(app.chrome_pid == listener && ci::whole_number_field_or_zero(*identity, "pid") == listener,
            s.name + "_PID");
  } else {
    require(!s.expect_pass, s.name + "_UNEXPECTED_FAILURE");
    // A refusal before the timeout on the fake clock is a failure of its own.
    require(world.clock_seconds() >= WAIT_TIMEOUT, s.name + "_EARLY_FAILURE");
    require(!app._chrome_adopted_pid, s.name + "_ADOPTED_REJECTED_PROCESS");
    // After a refusal, cleanup must still drop the launcher the window holds.
    app.parts.cleanup_owned_chrome(app, "SMOKE_REJECTED");
    require(!app.chrome_proc, s.name + "_CLEANUP");
  }
  // Reached only when every require above passed, since a failed one throws first.
  world.scenarios[s.name] = "PASS";
  return out;
}

// Builds a Json object from key/value pairs; a repeated key keeps its last value.
Json config(std::initializer_list<std::pair<const std::string, Json>> items) {
  Json out = Json::object();
  for (const auto& [key, value] : items) out[key] = value;
  return out;
}

// Embedding, re-embedding and hiding follow the adopted browser, never the launcher;
// a window of another program is refused untouched.
void check_adopted_window(HandoffWorld& world, App& app) {
  world.shown.clear();
  world.markers.clear();
  // Embedding window 888 must reparent it into host 999 and write one marker, carrying browser pid
  // 3780 and not launcher pid 6800.
  require(embed_chrome_hwnd(app, SMOKE_WINDOW), "REAL_EMBED");
  require(app.chrome_hwnd == static_cast<unsigned long>(SMOKE_WINDOW) && world.parent.count(SMOKE_WINDOW) &&
              world.parent.at(SMOKE_WINDOW) == SMOKE_HOST_WINDOW &&
              world.markers == std::vector<long long>{SMOKE_BROWSER_PID},
          "EMBED_PID");

  // With the handle forgotten, the periodic check must find window 888 again and write a second
  // marker for the same browser.
  app.chrome_hwnd.reset();
  periodic_embed_check(app);
  require(app.chrome_hwnd == static_cast<unsigned long>(SMOKE_WINDOW) &&
              world.markers == std::vector<long long>{SMOKE_BROWSER_PID, SMOKE_BROWSER_PID},
          "PERIODIC_PID");

  world.shown.clear();
  // The watch is given launcher pid 6800, yet the hide must land on the adopted browser's window
  // 888.
  hide_chrome_window_when_created(app.chrome_launch_watch, app.chrome_launch_watch->launch, SMOKE_LAUNCHER_PID, {});
  require(world.shown == std::vector<std::pair<long long, int>>{{SMOKE_WINDOW, SMOKE_HIDE}}, "HIDE_ADOPTED_PID");

  world.shown.clear();
  bool refused = false;
  try {
    // Window 777 belongs to pid 4242; the embed must throw and neither show, hide nor reparent it.
    embed_chrome_hwnd(app, SMOKE_FOREIGN_WINDOW);
  } catch (const std::runtime_error&) {
    refused = true;
  }
  const bool touched = !world.shown.empty() || world.parent.count(SMOKE_FOREIGN_WINDOW);
  require(refused && !touched, "FOREIGN_WINDOW_TOUCHED");
}

// A browser whose pid now belongs to a process started at another time is left alone.
void check_pid_reuse(HandoffWorld& world, App& app) {
  world.terminated.clear();
  // Changing the start time after adoption makes pid 3780 look like a different process, so
  // cleanup must terminate nothing.
  world.state["creation_time"] = 999999;
  app.parts.cleanup_owned_chrome(app, "SMOKE_PID_REUSE");
  require(world.terminated.empty(), "REUSED_PID_TERMINATED");
  require(logged(world, "action", "ADOPTED_IDENTITY_UNVERIFIED_NO_TERMINATE"), "PID_REUSE_NOT_CHECKED");
}

// A verified browser is ended through the termination handle it was verified on.
void check_same_handle_cleanup(HandoffWorld& world, App& app) {
  world.terminated.clear();
  app.parts.cleanup_owned_chrome(app, "SMOKE_OWNED_CLEANUP");
  // Exactly one termination, of pid 3780, through a handle opened for termination.
  const bool one = world.terminated.size() == 1;
  require(one && world.terminated.front().pid == SMOKE_BROWSER_PID && world.terminated.front().for_termination,
          "SAME_HANDLE_CLEANUP");
}

void run_scenarios(HandoffWorld& world) {
  // The configured browser pid equals the launcher's, and the launcher is still running.
  run_wait(world, {"same_pid", true, std::nullopt, config({{"pid", SMOKE_LAUNCHER_PID}})});

  // Default world: the launcher exited with 0 and browser 3780 is adopted, with start time 123456
  // and a logged parent match.
  WaitOutcome handoff = run_wait(world, {"exited_zero_handoff"});
  require(handoff.app->_chrome_adopted_creation_time == SMOKE_CREATION_TIME, "OWNERSHIP_CAPTURE");
  require(logged(world, "HANDOFF_PARENT_MATCH", "YES"), "PARENT_EVIDENCE");

  run_wait(world, {"live_launcher_handoff", true, std::nullopt});
  // An empty listener table can only end in the timeout.
  run_wait(world, {"no_listener_timeout", false, 0, config({{"listener", false}})});
  run_wait(world, {"foreign_listener_rejected", false, 0, config({{"executable", "/usr/bin/sleep"}})});
  run_wait(world, {"wrong_profile_rejected", false, 0, config({{"profile", "/tmp/FOREIGN_CHROME_PROFILE"}})});
  run_wait(world, {"tcp6_mapped_loopback_pass", true, 0, config({{"listener_address", "::ffff:127.0.0.1"}})});

  // A listening row with no owner must fail with a message naming the unreadable listener table.
  WaitOutcome unowned = run_wait(world, {"listener_owner_unknown_rejected", false, 0, config({{"listener_owned", false}})});
  require(unowned.failure.find(ci::LISTENER_TABLE_UNREADABLE) != std::string::npos, "LISTING_FAILURE_NOT_REPORTED");

  WaitOutcome adopted = run_wait(world, {"adopted_embed_periodic_hide"});
  check_adopted_window(world, *adopted.app);

  WaitOutcome reused = run_wait(world, {"pid_reuse_cleanup_protected"});
  check_pid_reuse(world, *reused.app);

  WaitOutcome owned = run_wait(world, {"verified_same_handle_cleanup"});
  check_same_handle_cleanup(world, *owned.app);

  run_wait(world, {"wrong_executable_rejected", false, 0, config({{"executable", "/opt/foreign/chromium"}})});
  run_wait(world, {"cdp_product_rejected", false, 0, config({{"browser", "Firefox/1.0"}})});
}

}  // namespace

Json run_chrome_handoff_smoke(const std::shared_ptr<HandoffWorld>& world) {
  {
    // The braces end the scope before the restore check below, so entry points are put back even
    // when a check throws.
    ReplacementScope scope(world);
    install_replacement_table(scope, world);
    run_scenarios(*world);
    require(world->unsafe_calls.empty(), "UNSAFE_EFFECT");
    // Equal counts mean every handle opened during the run was closed.
    require(world->handles.size() == world->closed_handles.size(), "HANDLE_LEAK");
  }
  for (const RestoreRecord& record : world->restored) require(record.is_back(), "DEPENDENCIES_NOT_RESTORED");

  Json scenarios = Json::object();
  for (const auto& [name, verdict] : world->scenarios) scenarios[name] = verdict;
  Json result = Json::object();
  result["ok"] = true;
  // Counts distinct scenario names, 13 here, since each writes its own map entry.
  result["scenario_count"] = world->scenarios.size();
  result["scenarios"] = std::move(scenarios);
  result["real_app_methods"] = true;
  result["real_identity_validation"] = true;
  result["dependencies_restored"] = true;
  result["unsafe_calls"] = world->unsafe_calls.size();
  result["funding_calls"] = 0;
  return result;
}

Json run_compiled_chrome_handoff_smoke() {
  // The guard is checked before any world is built.
  require(env_switch_on("QIV_PC_COMPILED_SMOKE_TEST"), "GUARD_REQUIRED");
  return run_chrome_handoff_smoke(HandoffWorld::make());
}

}  // namespace qiv_pc_control::selftest
