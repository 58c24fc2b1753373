/*
 * Rewrites old "uncertain_locked" ledger entries into the final lock status in one pass over the
 * events map, then saves once.
 */
#include "qiv_rule_runner_v3_5_auto/legacy_lock_migration.hpp"

#include <iostream>

#include "qiv_rule_runner_v3_3/documents.hpp"
#include "util/clock.hpp"
#include "util/json_value.hpp"

namespace qiv_rule_runner_v3_5_auto {

int migrate_old_explicit_reject_locks(qiv::Json& state) {
  if (!state.is_object()) return 0;
  const auto found = state.find("events");
  if (found == state.end() || !found->is_object()) return 0;
  // Points into the caller's state, so edits below change the caller's entries, which the save
  // then writes.
  qiv::Json* events = &*found;
  int changed = 0;
  // One timestamp for the whole pass, so all entries migrated together share updated_at.
  const std::string now = qiv::local_time_text();
  for (auto it = events->begin(); it != events->end(); ++it) {
    qiv::Json& event = it.value();
    if (!event.is_object() || qiv::json::member_text(event, "status") != "uncertain_locked") continue;
    if (const qiv::Json* old_reason = qiv::json::find_member(event, "reason"))
      event["legacy_reason"] = *old_reason;
    event["status"] = "LOCKED_AMBIGUOUS";
    event["legacy_status"] = "uncertain_locked";
    event["reason"] = "旧版本的提交结果无法证明（uncertain_locked），禁止自动补投";
    event["updated_at"] = now;
    ++changed;
  }
  // A second run finds no "uncertain_locked" entries, so it neither saves nor prints and returns
  // 0.
  if (changed > 0) {
    qiv_rule_runner_v3_3::save_state(state);
    std::cout << ("[状态升级] 已把 " + std::to_string(changed) +
                  " 条旧版“uncertain_locked”锁定记录改为 LOCKED_AMBIGUOUS；这些事件不会自动补投。\n")
              << std::flush;
  }
  return changed;
}

}  // namespace qiv_rule_runner_v3_5_auto
