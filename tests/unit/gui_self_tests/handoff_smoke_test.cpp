// The browser hand-off self-test in process: a passing run, faults planted in the
// identity checks, the guard, and the simulated world's own answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "qiv_pc_chrome_identity/browser_validation.hpp"
#include "qiv_pc_chrome_identity/browser_verification.hpp"
#include "qiv_pc_chrome_identity/devtools_http.hpp"
#include "qiv_pc_chrome_identity/process_identity.hpp"
#include "qiv_pc_control/embedded_browser/owned_browser.hpp"
#include "qiv_pc_control/selftest/chrome_handoff_smoke.hpp"
#include "qiv_pc_control/selftest/replacement_scope.hpp"
#include "support/packaged_layout.hpp"
#include "support/scoped_env.hpp"

namespace qiv_pc_control::selftest {
namespace {

namespace ci = qiv_pc_chrome_identity;
namespace fs = std::filesystem;
using qiv::Json;

// Runs the browser hand-off self-test inside the test process against a simulated HandoffWorld.
// Each run, passing or failing, must put back every replaced binding and close every process
// handle it opened. Faults are planted through hook slots and stay in place until the returned
// remover runs, so each one is undone before the next is planted. The guard test shows the
// environment switch is read before any binding is swapped. The world tests check that the
// simulated process table, windows, marker and endpoints answer from the world's state map and log
// unexpected calls in unsafe_calls. The list is kept sorted so it can be compared directly with
// the sorted names a run reports.
const std::vector<std::string> kScenarioNames = {
    "adopted_embed_periodic_hide", "cdp_product_rejected",        "exited_zero_handoff",
    "foreign_listener_rejected",   "listener_owner_unknown_rejected", "live_launcher_handoff",
    "no_listener_timeout",         "pid_reuse_cleanup_protected", "same_pid",
    "tcp6_mapped_loopback_pass",   "verified_same_handle_cleanup", "wrong_executable_rejected",
    "wrong_profile_rejected"};

class HandoffSmokeTest : public ::testing::Test {
 protected:
  // Shared end check. The restore list is asserted non-empty first, because an empty list would
  // let the loop pass without checking anything. Then each record must report its binding back,
  // and the number of closed handles must equal the number opened, compared by count only.
  void expect_everything_restored(const HandoffWorld& world) {
    ASSERT_FALSE(world.restored.empty());
    for (const RestoreRecord& r : world.restored) EXPECT_TRUE(r.is_back()) << r.owner << "." << r.name;
    EXPECT_EQ(world.handles.size(), world.closed_handles.size()) << "a process handle stayed open";
  }

  // The passing run checks afterwards that this layout's user data folder is missing or empty.
  qiv::test::PackagedLayout layout_;
};

TEST_F(HandoffSmokeTest, PassingRunReportsThirteenScenariosAndLeavesNothingBehind) {
  const auto world = HandoffWorld::make();
  // Captured before the run so the final check can show the native process API slot ends on the
  // same binding it started with.
  const auto before = ci::native_process_api_slot().binding();
  const Json result = run_chrome_handoff_smoke(world);

  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["scenario_count"], 13);
  EXPECT_EQ(result["unsafe_calls"], 0);
  EXPECT_EQ(result["funding_calls"], 0);
  EXPECT_EQ(result["dependencies_restored"], true);
  std::vector<std::string> names;
  // Names are collected and sorted so the comparison with kScenarioNames does not depend on the
  // order in which the scenarios object is iterated.
  for (const auto& [name, verdict] : result["scenarios"].items()) {
    names.push_back(name);
    EXPECT_EQ(verdict, "PASS") << name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, kScenarioNames);

  expect_everything_restored(*world);
  EXPECT_EQ(ci::native_process_api_slot().binding(), before);
  // One passing run leaves fifteen restore records, so a change in how many bindings the run
  // replaces shows up here.
  EXPECT_EQ(world->restored.size(), 15u);
  EXPECT_TRUE(world->unsafe_calls.empty());
  // The owned clean-up ended the browser once, through a termination handle.
  ASSERT_EQ(world->terminated.size(), 1u);
  EXPECT_TRUE(world->terminated.front().for_termination);
  // The profile folder may be gone or left empty; either passes, but any file left inside it
  // fails.
  EXPECT_TRUE(!fs::exists(layout_.user_data_dir()) || fs::is_empty(layout_.user_data_dir()));
}

// One fault to plant: a label for the trace, the exact runtime_error message the run must end
// with, and a factory that installs the fault and returns its remover.
struct PlantedFault {
  const char* name;
  std::string expected;  // message of the run's failure
  std::function<std::function<void()>()> plant;  // installs the fault; the answer takes it out
};

// Builds a plant function for a hook slot. Each call wraps the broken function in a ScopedHook
// owned by a shared_ptr, and the returned remover resets that pointer, so the hook is destroyed
// when the remover is called. The slot is captured by reference and must outlive both the plant
// and the remover.
template <class Signature>
std::function<std::function<void()>()> planted(qiv::HookSlot<Signature>& slot, std::function<Signature> broken) {
  return [&slot, broken] {
    auto scoped = std::make_shared<qiv::ScopedHook<Signature>>(slot, broken);
    return std::function<void()>([scoped]() mutable { scoped.reset(); });
  };
}

TEST_F(HandoffSmokeTest, PlantedFaultsFailTheRunAndEveryBindingComesBack) {
  const std::vector<PlantedFault> faults = {
      {"termination without the start-time check", "CHROME_HANDOFF_SMOKE_REUSED_PID_TERMINATED",
       planted<ci::TerminateVerifiedFn>(
           ci::terminate_verified_browser_slot(),
           [](int pid, const std::optional<std::string>& executable, std::optional<uint64_t>) {
             // The planted terminator verifies the executable but ignores the start-time argument,
             // so a reused pid would pass its check; the run has to detect this and fail with
             // REUSED_PID_TERMINATED.
             auto api = ci::_native_process_api();
             auto handle = api->open(pid, true);
             ci::verify_v3_process(ci::_native_process_info(pid, &handle, api), executable);
             api->terminate(handle);
             api->close(handle);
           })},
      {"ownership capture refusing", "CHROME_HANDOFF_SMOKE_exited_zero_handoff_UNEXPECTED_FAILURE",
       planted<ci::CaptureOwnershipFn>(ci::capture_browser_ownership_slot(),
                                       [](int, const std::optional<std::string>&) -> uint64_t {
                                         // Refusing capture makes the exited_zero_handoff scenario
                                         // fail, and the run reports the failure under that
                                         // scenario's name.
                                         throw ci::ChromeIdentityError("refused");
                                       })},
      {"a check that starts a process and swallows the error", "CHROME_HANDOFF_SMOKE_UNSAFE_EFFECT",
       planted<Json(const ci::BrowserDemand&)>(ci::validate_dedicated_browser_slot(),
                                               [](const ci::BrowserDemand& demand) {
                                                 // Starts a real process and swallows any error, then
                                                 // returns the real validation result, so the verdict
                                                 // is unchanged; only the side effect may fail the
                                                 // run, with UNSAFE_EFFECT.
                                                 try {
                                                   start_browser_process({"/usr/bin/true"}, "/");
                                                 } catch (const std::exception&) {
                                                 }
                                                 return ci::validate_dedicated_browser_direct(demand);
                                               })},
  };
  for (const PlantedFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // Planted before the world is made and removed only after the restore check, so the whole run
    // and its clean-up happen with the fault in place.
    const std::function<void()> remove = fault.plant();
    const auto world = HandoffWorld::make();
    try {
      run_chrome_handoff_smoke(world);
      ADD_FAILURE() << "the run passed";
    } catch (const std::runtime_error& e) {
      // Exact type match: a subclass such as the identity error thrown by a planted hook would
      // also be caught here, but it must not be what escapes the run.
      EXPECT_EQ(typeid(e), typeid(std::runtime_error));
      EXPECT_EQ(std::string(e.what()), fault.expected);
    }
    expect_everything_restored(*world);
    remove();
  }
}

TEST_F(HandoffSmokeTest, GuardRefusesBeforeAnythingIsReplaced) {
  // An empty value means the variable is unset; "true", "yes" and "0" are set but refused, while
  // the padded " 1 " below is accepted.
  for (const char* value : {"", "true", "yes", "0"}) {
    qiv::test::ScopedEnv env;
    if (*value) env.set("QIV_PC_COMPILED_SMOKE_TEST", value);
    else env.unset("QIV_PC_COMPILED_SMOKE_TEST");
    // The CDP fetch slot must keep its binding, which shows the guard refused before anything was
    // replaced.
    const auto before = ci::fetch_cdp_json_slot().binding();
    try {
      run_compiled_chrome_handoff_smoke();
      ADD_FAILURE() << "ran with '" << value << "'";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "CHROME_HANDOFF_SMOKE_GUARD_REQUIRED");
    }
    EXPECT_EQ(ci::fetch_cdp_json_slot().binding(), before);
  }
  qiv::test::ScopedEnv env;
  env.set("QIV_PC_COMPILED_SMOKE_TEST", " 1 ");
  // With the guard satisfied, the compiled entry point runs and reports ok.
  EXPECT_EQ(run_compiled_chrome_handoff_smoke()["ok"], true);
}

TEST_F(HandoffSmokeTest, AnErrorInsideTheScopePutsEveryBindingBack) {
  const auto world = HandoffWorld::make();
  const auto clock_before = &qiv::default_clock();
  try {
    // The scope is built before install_replacement_table, so its destructor runs while the
    // logic_error unwinds and puts back what the table swapped, including the default clock.
    ReplacementScope scope(world);
    install_replacement_table(scope, world);
    EXPECT_NE(&qiv::default_clock(), clock_before);
    throw std::logic_error("inside");
  } catch (const std::logic_error&) {
  }
  EXPECT_EQ(&qiv::default_clock(), clock_before);
  for (const RestoreRecord& r : world->restored) EXPECT_TRUE(r.is_back()) << r.name;
}

TEST(HandoffWorldTest, ProcessTableFollowsTheState) {
  const auto world = HandoffWorld::make();
  auto api = world->process_api();
  // In the default state there is one listener on port 9333, owned by pid 3780.
  EXPECT_EQ(api->tcp_listeners(9333)->front().owner_pids, std::vector<int>{3780});
  // Assigning state replaces the whole map, so keys left out fall back to their defaults; the next
  // assignment brings the listener back without naming it.
  world->state = {{"listener", false}};
  EXPECT_TRUE(api->tcp_listeners(9333)->empty());
  world->state = {{"listener_address", "::ffff:127.0.0.1"}, {"listener_owned", false}};
  const auto rows = *api->tcp_listeners(9333);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].address, "::ffff:127.0.0.1");
  EXPECT_TRUE(rows[0].owner_pids.empty());
  // Another port is no question this world expects.
  EXPECT_THROW(api->tcp_listeners(9222), std::runtime_error);
  EXPECT_EQ(world->unsafe_calls, std::vector<std::string>{"UNEXPECTED_EFFECT"});

  // Two opens of the same pid return distinct OS handles, so closing one cannot hide a leak of the
  // other.
  auto a = api->open(3780, false), b = api->open(3780, false);
  EXPECT_NE(a.os, b.os);
  // 2^32 does not fit in 32 bits, and it must come back whole from start_time.
  world->state = {{"creation_time", 4294967296ULL}};
  EXPECT_EQ(api->start_time(a), 4294967296ULL);
  EXPECT_EQ(api->parent_pid(a), 6800);
  api->close(a);
  // close invalidates the handle it is given and records exactly one closed handle.
  EXPECT_FALSE(a.valid());
  EXPECT_EQ(world->closed_handles.size(), 1u);
}

TEST(HandoffWorldTest, WindowsMarkerAndEndpoints) {
  const auto world = HandoffWorld::make();
  auto windows = world->window_api();
  // Window 888 starts without a parent; after the reparent call, 999 is its parent.
  EXPECT_EQ(windows->parent(888), 0u);
  EXPECT_FALSE(windows->geometry(0));
  EXPECT_TRUE(windows->geometry(888));
  windows->reparent(888, 999, 0, 0);
  EXPECT_EQ(windows->parent(888), 999u);
  // Window 777 has a fixed owner, while 888's owner follows the pid in the state.
  EXPECT_EQ(windows->owner_pid(777), 4242u);
  world->state = {{"pid", 5000}};
  EXPECT_EQ(windows->owner_pid(888), 5000u);

  // read_marker returns a fresh value each time, so editing one result does not change the next.
  Json first = world->read_marker();
  first["window_hwnd"] = 1;
  EXPECT_EQ(world->read_marker()["window_hwnd"], 888);

  EXPECT_EQ(world->cdp_json("/json/version")["Browser"], "Chrome/153.0");
  EXPECT_EQ(world->cdp_json("/json/list").size(), 1u);
  // Any other endpoint throws, and so does forbidden; both are logged, which gives two unsafe
  // calls.
  EXPECT_THROW(world->cdp_json("/json/protocol"), std::runtime_error);
  EXPECT_THROW(world->forbidden(), std::runtime_error);
  EXPECT_EQ(world->unsafe_calls.size(), 2u);
}

}  // namespace
}  // namespace qiv_pc_control::selftest
