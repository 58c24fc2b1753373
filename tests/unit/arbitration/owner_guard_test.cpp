// The owner guard before an attempt and the lock sync around an executor, with stub
// executors on a real state file.
#include <stdexcept>

#include "qiv_rule_runner_v3_5_auto/cross_rule_locks.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_owner_guard.hpp"
#include "support/state_file_test.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
using qiv_rule_runner_v3_3::GameRecord;

const char* kGroup = "G7:live:total";
const char* kKey = "R1:G7:live:total";

// In SetUp, R1 claims the group under kKey, so each test starts from a saved lock owned by R1.
class OwnerGuard : public StateFileTest {
 protected:
  void SetUp() override {
    StateFileTest::SetUp();
    game_.gid = "G7";
    state_ = qiv_rule_runner_v3_3::new_state();
    ASSERT_TRUE(e::claim_cross_rule_lock(state_, kGroup, "R1", kKey));
  }
  bool guard(const Json* context) { return e::cross_rule_owner_guard(state_, game_, rule_, kKey, context); }
  bool locked() const { return state_["cross_rule_locks"].contains(kGroup); }
  // Runs the wrapped stub executor, which sets the owner's event to `status` first.
  void execute(const Json* context, const char* status, bool raise = false, bool in_flight = false) {
    auto stub = [&](platform::WebSocket&, e::PendingEventQueue*, Json& state, const GameRecord&, const Json&,
                    const Json&, const Json*) {
      ++calls_;
      if (status) state["events"][kKey] = {{"status", status}};
      if (in_flight) state["events"][kKey]["pending_attempt"] = {{"amount", 50}};
      if (raise) throw std::runtime_error("页面不可用");
    };
    platform::WebSocket* no_socket = nullptr;
    e::_with_cross_rule_lock_sync(stub)(*no_socket, nullptr, state_, game_, rule_, Json::object(), context);
  }

  GameRecord game_;
  Json rule_ = {{"id", "R1"}, {"phase", "live"}, {"market", "total"}};
  // The context has to match the lock's group, owner and event key for the guard and the sync to
  // act.
  Json context_ = {{"enabled", true}, {"group_key", kGroup}, {"owner_rule_id", "R1"}, {"rule_event_key", kKey}};
  Json state_;
  int calls_ = 0;
};

// Every refusal by the guard ends with this line after its reason line.
const std::string kLost = "[规则保护] 规则执行状态已变化，本次未下注\n";

// The checks run in order: context group key, context event key, owner status, owner id, lock
// fields, lock presence and lock map type; each refusal prints its reason followed by kLost.
TEST_F(OwnerGuard, TheGuardsChecksInOrder) {
  EXPECT_EQ(printed([&] { EXPECT_TRUE(guard(&context_)); }), "");  // no event yet, the lock says "PENDING"
  state_["events"][kKey] = {{"status", "PARTIALLY_FILLED"}};
  EXPECT_TRUE(guard(&context_));

  Json other = context_;
  other["group_key"] = "G8:live:total";
  EXPECT_EQ(printed([&] { EXPECT_FALSE(guard(&other)); }),
            "[CROSS_RULE_OWNER_LOST] group=G7:live:total；reason=context_group_key_mismatch\n" + kLost);
  other = context_;
  other["rule_event_key"] = " ";
  EXPECT_EQ(printed([&] { EXPECT_FALSE(guard(&other)); }),
            "[CROSS_RULE_OWNER_LOST] group=G7:live:total；reason=context_rule_event_key_mismatch\n" + kLost);

  state_["events"][kKey] = {{"status", "FILLED"}};
  EXPECT_EQ(printed([&] { EXPECT_FALSE(guard(&context_)); }),
            "[CROSS_RULE_OWNER_LOST] group=G7:live:total；reason=owner_status_not_protected\n" + kLost);

  state_["cross_rule_locks"][kGroup]["owner_rule_id"] = "R2";
  EXPECT_EQ(printed([&] { EXPECT_FALSE(guard(&context_)); }),
            "[CROSS_RULE_OWNER_LOST] group=G7:live:total；reason=owner_mismatch\n" + kLost);
  state_["cross_rule_locks"][kGroup]["owner_rule_id"] = "R1";
  state_["cross_rule_locks"][kGroup]["updated_at"] = "";
  // A malformed lock prints the lock module's own diagnostic before the guard's reason line.
  EXPECT_EQ(printed([&] { EXPECT_FALSE(guard(&context_)); }),
            "[跨规则锁] group=G7:live:total；拒绝操作；reason=lock_required_field_missing\n"
            "[CROSS_RULE_OWNER_LOST] group=G7:live:total；reason=lock_malformed\n" + kLost);
  state_["cross_rule_locks"].erase(kGroup);
  EXPECT_EQ(printed([&] { EXPECT_FALSE(guard(&context_)); }),
            "[CROSS_RULE_OWNER_LOST] group=G7:live:total；reason=lock_missing\n" + kLost);
  state_["cross_rule_locks"] = "x";
  EXPECT_NE(printed([&] { EXPECT_FALSE(guard(&context_)); }).find("reason=lock_map_malformed"), std::string::npos);

  // Off: no context, or `enabled` that is not the value true.
  Json one = context_;
  // The guard is on only when `enabled` is the boolean true, so the integer 1 turns it off just
  // like a missing context.
  one["enabled"] = 1;
  EXPECT_TRUE(guard(nullptr));
  EXPECT_TRUE(guard(&one));
}

// After a normal return, ATTEMPTING and PARTIALLY_FILLED keep the lock, while PENDING releases it
// and saves the release.
TEST_F(OwnerGuard, SyncAfterANormalReturn) {
  execute(&context_, "ATTEMPTING");
  EXPECT_TRUE(locked());
  execute(&context_, "PARTIALLY_FILLED");
  EXPECT_TRUE(locked());
  execute(&context_, "PENDING");  // stopped before submitting
  EXPECT_FALSE(locked());
  EXPECT_TRUE(reload()["cross_rule_locks"].empty());

  ASSERT_TRUE(e::claim_cross_rule_lock(state_, kGroup, "R1", kKey));
  state_["events"][kKey]["status"] = "PENDING";
  Json one = context_;
  one["enabled"] = 1;
  // A FILLED status is released only with an enabled, matching context; a disabled context, no
  // context or a mismatched group keeps the lock.
  execute(&one, "FILLED");
  execute(nullptr, "FILLED");
  EXPECT_TRUE(locked());  // no context: nothing is released
  Json other = context_;
  other["group_key"] = "G8:live:total";
  EXPECT_NE(printed([&] { execute(&other, "FILLED"); }).find("context_group_key_mismatch"), std::string::npos);
  EXPECT_TRUE(locked());
  execute(&context_, "FILLED");
  EXPECT_FALSE(locked());
  // Seven calls in all show the executor runs on every path, including the one where the context
  // mismatches.
  EXPECT_EQ(calls_, 7);
}

// When the executor throws, the exception passes through unchanged; the lock is released only for
// PENDING with no pending_attempt, because an attempt in flight or a FILLED status means an order
// may have been sent.
TEST_F(OwnerGuard, AFailingExecutorKeepsAnOwnerThatMayHaveSent) {
  struct Case {
    const char* status;
    bool in_flight;
    bool released;
  } cases[] = {{"ATTEMPTING", true, false},
               {"LOCKED_AMBIGUOUS", true, false},
               {"PENDING", true, false},
               {"FILLED", false, false},
               {"PENDING", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Re-claims after the case that released the lock, so every case starts with R1 owning it.
    if (!locked()) ASSERT_TRUE(e::claim_cross_rule_lock(state_, kGroup, "R1", kKey));
    try {
      execute(&context_, c.status, true, c.in_flight);
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "页面不可用");
    }
    EXPECT_EQ(locked(), !c.released);
    // Clears the event so the next case starts with no status or attempt from this one.
    state_["events"].erase(kKey);
  }
}

}  // namespace
}  // namespace qiv::test
