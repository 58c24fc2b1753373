#pragma once
// One session-recovery scenario of the maintenance-recovery self-test: the simulated
// site and page it stands for, its virtual clock and its counters. The fakes read the
// scenario's name and state: the page snapshot, the poll wait, the page's CDP calls,
// the data read and the login submit.
#include <stdexcept>
#include <string>
#include <vector>

#include "qiv_pc_mobile_runner/self_test/no_bet_guards.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

using qiv::Json;

// Raised only by the poll wait of "bootstrap_only", to end a wait that would never end.
class StopSmoke : public std::runtime_error {
 public:
  StopSmoke() : std::runtime_error("StopSmoke") {}
};

// Sleeps of the process allowed in one scenario.
inline constexpr long long PC_SMOKE_MAX_SLEEPS = 10000;

// The three page bodies the simulated site root answers with.
const std::string& smoke_maintenance_page();
const std::string& smoke_login_page();
const std::string& smoke_bootstrap_page();

struct ScenarioFixture {
  explicit ScenarioFixture(std::string scenario_name);

  std::string scenario;
  double now = 0.0;
  // navigate, reload, login, health, reconcile, probe.
  Json counts;
  std::vector<double> intervals;
  std::vector<std::string> order;
  std::vector<double> navigation_times;
  bool cleared = false;
  bool logged_in = false;
  Json context;  // {"pid": 10, "target_id": "SMOKE", "generation": 1}
  std::string output;
  FundingCallCounts funding;
  long long sleeps = 0;  // calls of the process's sleep

  long long count(const char* name) const { return counts.at(name).get<long long>(); }

  // PCTopPageEvidence of the simulated page.
  Json top() const;
  // One maintenance poll wait: recorded, the clock advanced; never wakes early.
  bool wait(double seconds);
  // One CDP command of the code under test (Runtime.evaluate, Page.navigate,
  // Page.reload, Network.setCacheDisabled); any other method fails the check.
  Json cdp(const std::string& method, const Json& params);
  // One data read through the page.
  std::string health();
  // The login submit; allowed only in "login" once maintenance has ended.
  Json submit();
  // Marks one order reconciliation (the real one runs after it).
  void reconcile_mark();

 private:
  long long add(const char* name);
};

}  // namespace qiv_pc_mobile_runner
