#pragma once
// The betting guards of the runner's self-test mode: every entry into the real order
// path (the engine's execute_market, quote, order_view_body, submit_once and bet_body
// slots) replaced by a guard that counts the call and fails.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "qiv_pc_mobile_runner/self_test/slot_patches.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

inline constexpr std::string_view REAL_BET_PATH_MESSAGE = "REAL BET PATH MUST NOT RUN IN COMPILED RELEASE SMOKE TEST";

// The counters of one installation of the guards ("execute_market", "FT_order_view",
// "FT_bet", "submit"), all zero at first. Copies share the same counters; only the
// guards installed together with them add to them.
class FundingCallCounts {
 public:
  FundingCallCounts();
  long long at(const std::string& name) const;
  long long total() const;
  void add(const std::string& name);
  qiv::Json to_json() const;

 private:
  std::shared_ptr<std::map<std::string, long long>> counts_;
};

// Stores a new guard into each of the five engine order slots (in the order
// execute_market, quote, order_view_body, submit_once, bet_body), over whatever they
// held, and returns the new guards' counters. A guard adds 1 to its counter, then fails
// with a std::runtime_error carrying REAL_BET_PATH_MESSAGE; quote and order_view_body
// share "FT_order_view", bet_body feeds "FT_bet".
FundingCallCounts _release_smoke_no_bet_guards();

// Records the five order slots with their current values in `patches`, so that the
// restore puts back what they held before guards installed after it.
void record_order_slots(SlotPatches& patches);

}  // namespace qiv_pc_mobile_runner
