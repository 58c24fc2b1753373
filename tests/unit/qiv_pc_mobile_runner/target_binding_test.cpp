/*
 * Tests the process-wide page-target binding, its recovery gate and its error types. Binding a
 * socket to a target id sets a shared generation, which grows only when the id changes. Each
 * socket remembers the generation it was bound with; require_current_page_target_generation
 * compares the two, closing and rejecting a socket left behind by a newer target. The gate is
 * marked for a target id, becomes pending once a socket binds to that id, and opens only through
 * that socket. The fixture resets the shared state before and after each test.
 */
#include "qiv_pc_mobile_runner/target_binding.hpp"

#include <gtest/gtest.h>

#include "support/fake_page.hpp"
#include "qiv_pc_mobile_runner/errors.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

class TargetBinding : public ::testing::Test {
 protected:
  void SetUp() override { r::_reset_target_binding_state(); }
  void TearDown() override { r::_reset_target_binding_state(); }
};

// With no socket the generation is 0. Binding a and then b to T1 keeps it at 1; binding c to T2
// makes it 2. Socket a then fails with old=1 and current=2 and is closed.
TEST_F(TargetBinding, GenerationGrowsOnlyForAnotherTarget) {
  EXPECT_EQ(r::require_current_page_target_generation(nullptr), 0);
  auto a = fake_page();
  auto b = fake_page();
  auto c = fake_page();
  EXPECT_EQ(r::_bind_page_target_generation(*a, "T1"), 1);
  EXPECT_EQ(r::_bind_page_target_generation(*b, "T1"), 1);
  EXPECT_EQ(r::require_current_page_target_generation(a.get()), 1);
  EXPECT_EQ(r::_bind_page_target_generation(*c, "T2"), 2);
  try {
    r::require_current_page_target_generation(a.get());
    ADD_FAILURE() << "generation 1 accepted";
  } catch (const r::PCPageTargetGenerationChanged& e) {
    EXPECT_STREQ(e.what(), "Page target generation已变化：旧=1，当前=2。");
  }
  EXPECT_FALSE(a->is_open());
  EXPECT_EQ(r::require_current_page_target_generation(c.get()), 2);
}

// An empty id after an empty id leaves the generation at 0. Invalidating clears the bound id and
// closes the given socket, yet rebinding to T1 keeps generation 1, because the id did not change.
// A socket that was never bound passes and stays open.
TEST_F(TargetBinding, ReconnectToSameTargetAndUnboundSocketsStayCurrent) {
  auto old_socket = fake_page();
  auto fresh = fake_page();
  auto never_bound = fake_page();
  r::_bind_page_target_generation(*old_socket, "");
  EXPECT_EQ(r::page_target_generation(), 0);  // empty id after empty id
  r::_bind_page_target_generation(*old_socket, "T1");
  r::set_bound_target_id("T1");
  r::invalidate_bound_page_target(fresh.get());
  EXPECT_EQ(r::bound_target_id(), "");
  EXPECT_FALSE(fresh->is_open());
  EXPECT_EQ(r::_bind_page_target_generation(*fresh, "T1"), 1);
  EXPECT_EQ(r::require_current_page_target_generation(old_socket.get()), 1);
  EXPECT_EQ(r::require_current_page_target_generation(never_bound.get()), 1);
  EXPECT_TRUE(never_bound->is_open());
}

// Three binds with three different ids raise the generation to 3. While the gate is only marked,
// no socket is pending; binding to the marked id "T" gives generation 4 and makes that socket
// pending until its own completion call opens the gate.
TEST_F(TargetBinding, GateOpensOnlyThroughItsOwnGeneration) {
  auto first = fake_page();
  r::_bind_page_target_generation(*first, "T0");
  r::_bind_page_target_generation(*first, "T1");
  r::_bind_page_target_generation(*first, "T2");
  EXPECT_FALSE(r::_target_gate_pending_for(first.get()));  // Open
  r::_set_target_gate_pending("T");
  auto ws = fake_page();
  EXPECT_FALSE(r::_target_gate_pending_for(nullptr));  // Marked
  EXPECT_EQ(r::_bind_page_target_generation(*ws, "T"), 4);
  EXPECT_TRUE(r::_target_gate_pending_for(ws.get()));  // Pending
  r::_complete_target_recovery_gate(ws.get());
  EXPECT_FALSE(r::_target_gate_pending_for(ws.get()));  // Open
}

// The gate is marked for "T" but the socket is bound to "U": the socket is not pending, and trying
// to open the gate through it throws.
TEST_F(TargetBinding, GateMarkedForAnotherTargetCannotBeCompleted) {
  r::_set_target_gate_pending("T");
  auto other = fake_page();
  r::_bind_page_target_generation(*other, "U");
  EXPECT_FALSE(r::_target_gate_pending_for(other.get()));
  try {
    r::_complete_target_recovery_gate(other.get());
    ADD_FAILURE() << "gate opened for another target";
  } catch (const r::PCPageTargetGenerationChanged& e) {
    EXPECT_STREQ(e.what(), "准备开放执行门时Page target generation已变化。");
  }
}

// Only ATTEMPTING entries block, returned in key order (a, f); a non-object entry such as "c" and
// PARTIALLY_FILLED do not. A state without events gives none, while events given as an array throw
// invalid_argument.
TEST_F(TargetBinding, OnlyInFlightAttemptsKeepTheGateClosed) {
  const Json state = Json::parse(R"({"events": {
      "a": {"status": "ATTEMPTING"}, "b": {"status": "FILLED"}, "c": 7,
      "d": {"status": "LOCKED_AMBIGUOUS"}, "e": {"status": "PARTIALLY_FILLED"}, "f": {"status": "ATTEMPTING"}}})");
  EXPECT_EQ(r::_target_recovery_blocking_events(state), (std::vector<std::string>{"a", "f"}));
  EXPECT_TRUE(r::_target_recovery_blocking_events(Json::object()).empty());
  EXPECT_THROW(r::_target_recovery_blocking_events(Json::parse(R"({"events": [1]})")), std::invalid_argument);
}

// Details that are not an object become an empty object. Each error reports its fixed status, and
// error_kind_name gives the class name for runner errors and the standard name for std exceptions.
TEST(PageTargetErrors, CarryStatusKindAndDetails) {
  const r::PCPageTargetMissing text_details("m", Json("not a map"));
  EXPECT_TRUE(text_details.details().is_object());
  EXPECT_TRUE(text_details.details().empty());
  EXPECT_STREQ(text_details.status(), "TARGET_RECOVERY_REQUIRED");
  const r::PCPageTargetRecreateFailed failed("m", Json{{"pid", 4}});
  EXPECT_STREQ(failed.status(), "TARGET_RECREATE_FAILED");
  EXPECT_EQ(failed.details().at("pid"), 4);
  EXPECT_EQ(r::error_kind_name(failed), "PCPageTargetRecreateFailed");
  EXPECT_EQ(r::error_kind_name(r::PCPageTargetGateClosed("x")), "PCPageTargetGateClosed");
  EXPECT_EQ(r::error_kind_name(std::runtime_error("x")), "runtime_error");
}

}  // namespace
}  // namespace qiv::test
