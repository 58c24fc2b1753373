// Locked events of earlier releases ("uncertain_locked") on a real state file: each
// becomes the final "LOCKED_AMBIGUOUS", whatever its code, and is never retried.
#include "ledger_fixture.hpp"
#include "qiv_rule_runner_v3_5_auto/event_ledger.hpp"
#include "qiv_rule_runner_v3_5_auto/legacy_lock_migration.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
using LegacyLockMigration = LedgerTest;

// Seeds a state with four uncertain_locked events, with and without code, reason and ticket_id,
// beside a submitted entry, a FILLED entry and a non-object entry, then runs the migration twice.
// The first run returns 4, prints one summary line and saves the state, so the reloaded file
// equals it. Each lock becomes LOCKED_AMBIGUOUS with the old status, and any old reason, kept
// under legacy_ fields, while code and ticket_id stay exactly as they were. The other entries are
// left alone. The second run, five seconds later, returns 0, prints nothing and leaves the file's
// bytes unchanged.
TEST_F(LegacyLockMigration, EveryUncertainLockBecomesAFinalLock) {
  struct Case {
    const char* key;
    Json event;
  } cases[] = {
      {"R1:G1", {{"status", "uncertain_locked"}, {"code", " 555 "}, {"reason", "首次提交结果无法确认；禁止自动重试"}}},
      {"R1:G2", {{"status", "uncertain_locked"}, {"code", "560"}}},
      {"R1:G3", {{"status", "uncertain_locked"}}},
      {"R1:G4", {{"status", "uncertain_locked"}, {"code", "555"}, {"ticket_id", "7300120001"}}},
  };
  Json state = qiv_rule_runner_v3_3::new_state();
  for (const Case& c : cases) state["events"][c.key] = c.event;
  state["events"]["R1:G5"] = {{"status", "submitted"}, {"ticket_id", "7300120002"}};
  state["events"]["R1:G6"] = {{"status", "FILLED"}};
  state["events"]["R1:G7"] = "not an event";

  const std::string out = printed([&] { EXPECT_EQ(e::migrate_old_explicit_reject_locks(state), 4); });
  EXPECT_EQ(out, "[状态升级] 已把 4 条旧版“uncertain_locked”锁定记录改为 LOCKED_AMBIGUOUS；这些事件不会自动补投。\n");
  const Json saved = reload();
  EXPECT_EQ(saved, state);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Json& ev = saved["events"][c.key];
    EXPECT_EQ(ev["status"], "LOCKED_AMBIGUOUS");
    EXPECT_EQ(ev["legacy_status"], "uncertain_locked");
    EXPECT_EQ(ev["reason"], "旧版本的提交结果无法证明（uncertain_locked），禁止自动补投");
    // updated_at comes from the fixed clock, so every migrated entry carries the same local time
    // text.
    EXPECT_EQ(ev["updated_at"], local_time_text(*clock_));
    for (const char* kept : {"code", "ticket_id"}) EXPECT_EQ(ev.contains(kept), c.event.contains(kept)) << kept;
    EXPECT_FALSE(e::event_needs_execution(saved, c.key));
    EXPECT_TRUE(e::event_blocks_execution(saved, c.key));
  }
  EXPECT_EQ(saved["events"]["R1:G1"]["legacy_reason"], "首次提交结果无法确认；禁止自动重试");
  EXPECT_EQ(saved["events"]["R1:G1"]["code"], " 555 ");
  EXPECT_FALSE(saved["events"]["R1:G2"].contains("legacy_reason"));
  EXPECT_EQ(saved["events"]["R1:G5"]["status"], "submitted");
  EXPECT_EQ(saved["events"]["R1:G6"]["status"], "FILLED");
  EXPECT_EQ(saved["events"]["R1:G7"], "not an event");

  // A second run finds nothing and writes nothing.
  const std::string before = state_bytes();
  // The clock moves so that any rewrite would change updated_at and show up in the file's bytes.
  clock_->advance(std::chrono::seconds(5));
  EXPECT_EQ(printed([&] { EXPECT_EQ(e::migrate_old_explicit_reject_locks(state), 0); }), "");
  EXPECT_EQ(state_bytes(), before);
}

TEST_F(LegacyLockMigration, NothingToMigrateWritesNothing) {
  // No events, an events array, no legacy lock, or a state that is not even an object: each gives
  // 0 and no state file is created.
  for (Json state : {Json::object(), Json{{"events", Json::array()}}, Json{{"events", {{"R1:G1", {{"status", "submitted"}}}}}},
                     Json("text")}) {
    SCOPED_TRACE(state.dump());
    EXPECT_EQ(e::migrate_old_explicit_reject_locks(state), 0);
    EXPECT_FALSE(std::filesystem::exists(state_path()));
  }
}

}  // namespace
}  // namespace qiv::test
