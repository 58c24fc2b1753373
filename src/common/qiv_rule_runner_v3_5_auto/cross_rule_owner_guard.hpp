#pragma once
// The cross-rule lock at both ends of one execution: the owner guard, the last check
// before an attempt is written ahead (the rule still owns its group under the same
// event, and that event still needs it), and the sync after the executor, which
// releases the group when the owner's event is finished or nothing was submitted.
// Both are off without a context whose `enabled` is the JSON value true.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"

namespace qiv_rule_runner_v3_5_auto {

bool _cross_rule_context_enabled(const Json* cross_rule_context);

// "[CROSS_RULE_OWNER_LOST] group=<key, 120 code points, or ->；reason=<reason>" and
// "[规则保护] 规则执行状态已变化，本次未下注".
void _cross_rule_owner_lost(std::string_view group_key, std::string_view reason);

struct OwnerIdentity {
  std::string group_key, owner_rule_id, rule_event_key;
};
struct ContextIdentity {
  enum class Kind { kDisabled, kMismatch, kIdentity } kind = Kind::kDisabled;
  OwnerIdentity identity;
};
// The context's identity once it equals what the game, rule and event key give; a
// mismatch prints the owner-lost lines for the first differing key.
ContextIdentity _cross_rule_context_identity(const GameRecord& game, const Json& rule, std::string_view state_key,
                                             const Json* cross_rule_context);

// True when the order may go on (always with the guard off). Reads only.
bool cross_rule_owner_guard(const Json& state, const GameRecord& game, const Json& rule, std::string_view state_key,
                            const Json* cross_rule_context = nullptr);

// After the executor: releases this owner's lock when its event is finished, or still
// exactly "PENDING" with nothing in flight. After a normal return (`completed`) a
// "PENDING" owner is released; after a failure only one without a pending attempt,
// so a group whose owner stopped before submitting is not blocked for the match.
bool _sync_cross_rule_lock_after_execution(Json& state, const GameRecord& game, const Json& rule,
                                           std::string_view state_key, const Json* cross_rule_context,
                                           bool completed);

// An executor wrapped with the sync above; the executor's failure passes on unchanged.
std::function<ExecuteMarketFn> _with_cross_rule_lock_sync(std::function<ExecuteMarketFn> func);

}  // namespace qiv_rule_runner_v3_5_auto
