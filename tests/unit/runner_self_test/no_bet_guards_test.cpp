// The self-test mode's betting guards and its switch.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "qiv_pc_mobile_runner/self_test/maintenance_smoke.hpp"
#include "qiv_pc_mobile_runner/self_test/no_bet_guards.hpp"
#include "qiv_pc_mobile_runner/self_test/release_smoke.hpp"
#include "qiv_pc_mobile_runner/self_test/slot_patches.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "support/scoped_env.hpp"
#include "util/clock.hpp"
#include "util/text_form.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;
namespace engine = qiv_rule_runner_v3_5_auto;
using engine::PendingEventQueue;
using engine::QuoteRecord;

// The five order slots as they are now, put back after each test.
class NoBetGuards : public ::testing::Test {
 protected:
  // Recording happens before any test body installs guards, so keep_ holds the slots as they were
  // beforehand, whatever the test then puts in them.
  void SetUp() override { r::record_order_slots(keep_); }
  r::SlotPatches keep_;
};

// A socket whose sends vanish and whose every receive throws WebSocketTimeout, so a slot handed it
// can never obtain a reply; one static instance serves every slot call.
platform::WebSocket& idle_socket() {
  class Idle final : public platform::WebSocket {
   public:
    void send_text(const std::string&) override {}
    std::string receive_text() override { throw platform::WebSocketTimeout("idle"); }
    void set_receive_timeout(double) override {}
    // Reports 0.5 whatever set_receive_timeout was given, since the setter stores nothing.
    double receive_timeout() const override { return 0.5; }
    void close() override {}
    bool is_open() const override { return true; }
  };
  static Idle idle;
  return idle;
}

// Each slot called once the way the engine calls it.
struct SlotCall {
  const char* slot;
  // Key into FundingCallCounts that this slot's call is expected to raise by one; two slots share
  // a key.
  const char* counter;
  std::function<void()> call;
};

// Five calls over four counters, because quote and order_view_body both report under
// FT_order_view. gid is static so the capture-free lambdas can use it.
std::vector<SlotCall> slot_calls() {
  static const Json gid = "G1";
  return {
      {"execute_market", "execute_market",
       [] {
         Json state = Json::object();
         // Every argument is empty, null or the idle socket; the tests check only that the call
         // throws and what it counts.
         engine::execute_market().get()(idle_socket(), nullptr, state,
                                        qiv_rule_runner_v3_3::GameRecord{}, Json::object(), Json::object(), nullptr);
       }},
      {"quote", "FT_order_view",
       [] { engine::quote().get()(idle_socket(), nullptr, gid, "H", "RE"); }},
      {"order_view_body", "FT_order_view", [] { engine::order_view_body().get()(gid, "H", "RE"); }},
      {"submit_once", "submit",
       [] {
         engine::submit_once().get()(idle_socket(), nullptr, gid, "H", Json(50),
                                     QuoteRecord{}, "RE", true, "test");
       }},
      {"bet_body", "FT_bet", [] { engine::bet_body().get()(gid, "H", Json(50), QuoteRecord{}, "RE", true); }},
  };
}

TEST_F(NoBetGuards, EverySlotFailsAndCountsOnce) {
  for (const auto& c : slot_calls()) {
    // Installing anew for each slot gives a fresh count set, so the earlier slots' calls do not
    // show in this one's total.
    const r::FundingCallCounts counts = r::_release_smoke_no_bet_guards();
    try {
      c.call();
      ADD_FAILURE() << c.slot << " returned";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), r::REAL_BET_PATH_MESSAGE) << c.slot;
    }
    // The guard counted the call even though it then threw, and counted it exactly once.
    EXPECT_EQ(counts.at(c.counter), 1) << c.slot;
    EXPECT_EQ(counts.total(), 1) << c.slot;
  }
}

TEST_F(NoBetGuards, QuoteAndItsBodyShareOneCounterAndTheJsonIsSorted) {
  const r::FundingCallCounts counts = r::_release_smoke_no_bet_guards();
  // All four keys appear even at zero; sorted by ASCII, the uppercase FT_ keys come before the
  // lowercase ones.
  EXPECT_EQ(json_line_sorted_ascii(counts.to_json()),
            R"({"FT_bet": 0, "FT_order_view": 0, "execute_market": 0, "submit": 0})");
  for (const auto& c : slot_calls())
    if (std::string(c.counter) == "FT_order_view") {
      EXPECT_THROW(c.call(), std::runtime_error);
    }
  // quote and order_view_body each add one, giving 2, while the other three keys stay at 0.
  EXPECT_EQ(counts.at("FT_order_view"), 2);
  EXPECT_EQ(json_line_sorted_ascii(counts.to_json()),
            R"({"FT_bet": 0, "FT_order_view": 2, "execute_market": 0, "submit": 0})");
}

// The second installation replaces the first in the slots, so all five calls land on second and
// first keeps 0.
TEST_F(NoBetGuards, ASecondInstallationKeepsItsOwnCounters) {
  const r::FundingCallCounts first = r::_release_smoke_no_bet_guards();
  const r::FundingCallCounts second = r::_release_smoke_no_bet_guards();
  for (const auto& c : slot_calls()) EXPECT_THROW(c.call(), std::runtime_error);
  EXPECT_EQ(first.total(), 0);
  EXPECT_EQ(second.total(), 5);
}

TEST(SelfTestSwitch, OnlyAnExactOneAfterStripping) {
  const struct {
    std::optional<std::string> value;
    bool on;
  } cases[] = {{"1", true}, {" 1 ", true}, {"\t1\n", true}, {"true", false}, {"01", false},
               {"", false}, {"yes", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    ScopedEnv env;
    if (c.value)
      env.set("QIV_PC_COMPILED_MAINTENANCE_SMOKE", *c.value);
    else
      env.unset("QIV_PC_COMPILED_MAINTENANCE_SMOKE");
    EXPECT_EQ(r::compiled_smoke_switch_on("QIV_PC_COMPILED_MAINTENANCE_SMOKE"), c.on) << c.value.value_or("<unset>");
  }
}

TEST_F(NoBetGuards, TheMaintenanceSelfTestRefusesWithoutTheReleaseEntryAndSubstitutesNothing) {
  const r::FundingCallCounts counts = r::_release_smoke_no_bet_guards();
  // Taken before the run so the check after it can show the default clock was not swapped.
  Clock* clock_before = &default_clock();
  ScopedEnv env;
  env.set("QIV_PC_COMPILED_SMOKE_TEST", "true");
  try {
    r::run_compiled_maintenance_recovery_smoke();
    ADD_FAILURE() << "ran without the release entry";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), r::MAINTENANCE_SMOKE_NEEDS_RELEASE_ENTRY);
  }
  EXPECT_EQ(&default_clock(), clock_before);
  // The guards installed before are still the ones in the slots.
  for (const auto& c : slot_calls()) EXPECT_THROW(c.call(), std::runtime_error);
  // All five are counted on the guards installed at the start, which the refused run left in
  // place.
  EXPECT_EQ(counts.total(), 5);
}

}  // namespace
}  // namespace qiv::test
