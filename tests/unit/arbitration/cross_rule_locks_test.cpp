// Cross-rule locks on a real state file: claims, takeovers, releases and every
// fail-closed refusal, with the saves counted as they reach the folder.
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>

#include "qiv_rule_runner_v3_5_auto/cross_rule_locks.hpp"
#include "support/state_file_test.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;

const char* kGroup = "G7:live:total";

// Runs on a real state file and counts saves by watching the folder for the state file being moved
// into place.
class CrossRuleLocks : public StateFileTest {
 protected:
  void SetUp() override {
    StateFileTest::SetUp();
    state_ = qiv_rule_runner_v3_3::new_state();
    // Non-blocking, so once the queued events are used up read returns -1 and saves() returns its
    // count.
    watch_ = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch_, 0);
    // The temporary file's creation between two replaces keeps the kernel from merging them.
    ASSERT_GE(inotify_add_watch(watch_, dir_.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
  }
  void TearDown() override {
    close(watch_);
    StateFileTest::TearDown();
  }
  // State files put in place since the last call.
  int saves() {
    // Counts IN_MOVED_TO events whose name is the state file; the other files created in the
    // folder are skipped.
    int n = 0;
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t len = read(watch_, buf, sizeof buf);
      if (len <= 0) return n;
      for (char* p = buf; p < buf + len;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        if ((ev->mask & IN_MOVED_TO) && ev->len && std::string(ev->name) == state_path().filename().string()) ++n;
        // Each event is a fixed header followed by a name of ev->len bytes, so this steps to the
        // next event in the buffer.
        p += sizeof(inotify_event) + ev->len;
      }
    }
  }
  // Sets the status of the event under `key` in the in-memory state only; nothing is saved here.
  void event(const std::string& key, const char* status) { state_["events"][key] = {{"status", status}}; }
  bool claim(const char* rule, const std::string& key) {
    return e::claim_cross_rule_lock(state_, kGroup, rule, key);
  }
  Json lock() const { return state_["cross_rule_locks"][kGroup]; }

  Json state_;
  int watch_ = -1;
};

TEST_F(CrossRuleLocks, FirstClaimCreatesAPendingLockAndSavesOnce) {
  // Before any claim the lock check allows the claim and does not create the lock map.
  EXPECT_TRUE(e::cross_rule_lock_allows(state_, kGroup, "R1", "R1:G7:live:total"));
  EXPECT_FALSE(state_.contains("cross_rule_locks"));
  EXPECT_EQ(printed([&] { EXPECT_TRUE(claim("R1", "R1:G7:live:total")); }), "");
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(lock()["owner_rule_id"], "R1");
  EXPECT_EQ(lock()["rule_event_key"], "R1:G7:live:total");
  EXPECT_EQ(lock()["status"], "PENDING");
  EXPECT_EQ(reload()["cross_rule_locks"], state_["cross_rule_locks"]);

  // A re-claim with an unchanged status saves nothing; a changed one refreshes it.
  EXPECT_TRUE(claim("R1", "R1:G7:live:total"));
  // A re-claim that changes nothing writes nothing to the file.
  EXPECT_EQ(saves(), 0);
  event("R1:G7:live:total", "PARTIALLY_FILLED");
  // The clock is advanced so that the refreshed updated_at is sure to differ from the earlier
  // value.
  clock_->advance(std::chrono::seconds(60));
  const Json before = lock();
  EXPECT_TRUE(claim("R1", "R1:G7:live:total"));
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(lock()["status"], "PARTIALLY_FILLED");
  EXPECT_NE(lock()["updated_at"], before["updated_at"]);

  // The owner rule claiming under a different event key is refused, even though it owns the lock.
  std::string out = printed([&] { EXPECT_FALSE(claim("R1", "R1:G7:live:total:other")); });
  EXPECT_EQ(out, "[跨规则锁] group=G7:live:total；拒绝操作；reason=same_owner_event_key_mismatch\n");
}

// A rival's claim is decided by the owner's event status: PARTIALLY_FILLED and LOCKED_AMBIGUOUS
// keep the owner without a line, an unknown status is refused with a line, and FILLED lets the
// rival take over, which counts two saves.
TEST_F(CrossRuleLocks, RivalsByTheOwnersStatus) {
  ASSERT_TRUE(claim("R1", "R1:G7:live:total"));
  // Drains the save from the first claim so each case counts only its own.
  saves();
  struct Case {
    const char* owner_status;
    bool taken;
    const char* line;
  } cases[] = {
      {"PARTIALLY_FILLED", false, ""},
      {"LOCKED_AMBIGUOUS", false, ""},
      {"WHATEVER", false, "[跨规则锁] group=G7:live:total；拒绝操作；reason=owner_status_unknown\n"},
      {"FILLED", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner_status);
    event("R1:G7:live:total", c.owner_status);
    EXPECT_EQ(printed([&] { EXPECT_EQ(claim("R2", "R2:G7:live:total"), c.taken); }), c.line);
    EXPECT_EQ(saves(), c.taken ? 2 : 0);
    EXPECT_EQ(lock()["owner_rule_id"], c.taken ? "R2" : "R1");
  }
}

// The claimant's own event can forbid ownership: a suppressed loser, a finished event, an unknown
// status or a non-object event; a blank group, printed as "-", or a null rule id is refused as
// missing identity. None of these creates the lock map or saves.
TEST_F(CrossRuleLocks, ClaimantsThatMayNotOwn) {
  struct Case {
    const char* status;
    const char* reason;
  } cases[] = {{"SUPPRESSED_DUPLICATE", "loser_event_cannot_own_lock"},
               {"FILLED", "finished_event_cannot_claim_lock"},
               {"odd", "claimant_status_unknown"}};
  for (const Case& c : cases) {
    event("R1:G7:live:total", c.status);
    EXPECT_EQ(printed([&] { EXPECT_FALSE(claim("R1", "R1:G7:live:total")); }),
              std::string("[跨规则锁] group=G7:live:total；拒绝操作；reason=") + c.reason + "\n");
  }
  state_["events"]["R1:G7:live:total"] = "not a map";
  EXPECT_EQ(printed([&] { EXPECT_FALSE(claim("R1", "R1:G7:live:total")); }),
            "[跨规则锁] group=G7:live:total；拒绝操作；reason=claimant_event_not_object\n");
  EXPECT_EQ(printed([&] { EXPECT_FALSE(e::claim_cross_rule_lock(state_, "  ", "R1", "K")); }),
            "[跨规则锁] group=-；拒绝操作；reason=claim_identity_missing\n");
  EXPECT_EQ(printed([&] { EXPECT_FALSE(e::claim_cross_rule_lock(state_, kGroup, nullptr, "K")); }),
            "[跨规则锁] group=G7:live:total；拒绝操作；reason=claim_identity_missing\n");
  EXPECT_FALSE(state_.contains("cross_rule_locks"));
  EXPECT_EQ(saves(), 0);
}

// A record with a blank updated_at counts as missing a required field; both claim and release
// refuse it and the file bytes stay the same.
TEST_F(CrossRuleLocks, MalformedRecordsRefuseAndStayByteForByte) {
  state_["cross_rule_locks"][kGroup] = {
      {"owner_rule_id", "R1"}, {"rule_event_key", "R1:G7:live:total"}, {"status", "FILLED"}, {"updated_at", " "}};
  qiv_rule_runner_v3_3::save_state(state_);
  saves();
  const std::string bytes = state_bytes();
  const std::string line = "[跨规则锁] group=G7:live:total；拒绝操作；reason=lock_required_field_missing\n";
  EXPECT_EQ(printed([&] { EXPECT_FALSE(claim("R2", "R2:G7:live:total")); }), line);
  EXPECT_EQ(printed([&] { EXPECT_FALSE(e::release_cross_rule_lock_if_safe(state_, kGroup)); }), line);
  EXPECT_EQ(state_bytes(), bytes);
  EXPECT_EQ(saves(), 0);

  state_["cross_rule_locks"] = Json::array();
  // A lock map that is not an object is reported with group "-", since no group can be looked up
  // in it.
  const std::string list_line = "[跨规则锁] group=-；拒绝操作；reason=cross_rule_locks_not_object\n";
  EXPECT_EQ(printed([&] { EXPECT_FALSE(e::cross_rule_lock_allows(state_, kGroup, "R1", "K")); }), list_line);
  EXPECT_EQ(printed([&] { EXPECT_FALSE(claim("R1", "K")); }), list_line);

  // Another owner's lock while the events are not a map: two lines.
  state_["cross_rule_locks"] = {{kGroup, {{"owner_rule_id", "R1"}, {"rule_event_key", "K1"}, {"status", "PENDING"},
                                          {"updated_at", "2024-01-01 00:00:00"}}}};
  state_["events"] = Json::array();
  EXPECT_EQ(printed([&] { EXPECT_FALSE(e::cross_rule_lock_allows(state_, kGroup, "R2", "K2")); }),
            "[跨规则锁] group=G7:live:total；拒绝操作；reason=events_not_object\n"
            "[跨规则锁] group=G7:live:total；拒绝操作；reason=owner_status_unknown\n");
  // A long group key is cut in the line; a line feed in it stays on the line.
  const std::string long_key = "G\n" + std::string(200, '7');
  const std::string out = printed([&] { e::_cross_rule_lock_diagnostic(long_key, "x"); });
  EXPECT_EQ(out, "[跨规则锁] group=G " + std::string(118, '7') + "；拒绝操作；reason=x\n");
}

// Release succeeds only when the owner rule and event key both match and the owner's event status
// allows it; a refusal saves nothing.
TEST_F(CrossRuleLocks, Releases) {
  ASSERT_TRUE(claim("R1", "R1:G7:live:total"));
  saves();
  // A lock whose owner has no event decides by its own status: "PENDING".
  EXPECT_FALSE(e::release_cross_rule_lock_if_safe(state_, kGroup));
  event("R1:G7:live:total", "ATTEMPTING");
  EXPECT_FALSE(e::release_cross_rule_lock_if_safe(state_, kGroup, "R1", "R1:G7:live:total", true));
  event("R1:G7:live:total", "PENDING");
  EXPECT_FALSE(e::release_cross_rule_lock_if_safe(state_, kGroup, "R2", std::nullopt, true));
  EXPECT_FALSE(e::release_cross_rule_lock_if_safe(state_, kGroup, "R1", "other", true));
  EXPECT_EQ(saves(), 0);
  // The group key is trimmed before lookup; the release saves once and leaves the owner's event
  // record as it was.
  EXPECT_TRUE(e::release_cross_rule_lock_if_safe(state_, " G7:live:total ", "R1", "R1:G7:live:total", true));
  EXPECT_EQ(saves(), 1);
  EXPECT_TRUE(reload()["cross_rule_locks"].empty());
  EXPECT_EQ(state_["events"]["R1:G7:live:total"]["status"], "PENDING");
}

}  // namespace
}  // namespace qiv::test
