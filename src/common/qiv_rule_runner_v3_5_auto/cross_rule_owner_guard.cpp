/*
 * Guards the cross-rule lock around one execution. `_cross_rule_context_identity` checks the
 * context's three keys against those derived from the game, the rule and the event key, and its
 * result drives both ends. `cross_rule_owner_guard` only reads the state and refuses at the first
 * failed check, printing the owner-lost lines. After the executor,
 * `_sync_cross_rule_lock_after_execution` finds this owner's own lock and hands the release
 * decision to `release_cross_rule_lock_if_safe`, which saves. `_with_cross_rule_lock_sync` runs
 * that sync after every executor call, whether it returns or throws.
 */
#include "qiv_rule_runner_v3_5_auto/cross_rule_owner_guard.hpp"

#include <exception>
#include <iostream>

#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_arbitration.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_locks.hpp"
#include "qiv_rule_runner_v3_5_auto/event_ledger.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

// Context values are compared after trimming, so " 42 " matches a rule id of "42"; a blank result
// counts as a mismatch.
std::string stripped(const Json& v) { return qiv::text::strip(qiv::json::text_of(v)); }

// This owner's valid lock in the state; nullptr (nothing printed here) otherwise.
const Json* own_lock(const Json& state, const OwnerIdentity& id) {
  const Json* map = _cross_rule_lock_map(state);
  if (!map) return nullptr;
  const Json* lock = qiv::json::find_member(*map, id.group_key);
  if (!lock || !_valid_cross_rule_lock_record(id.group_key, *lock)) return nullptr;
  // Both the owner and the event key must match, so a lock now held by another rule or another
  // event of this rule is never released from here.
  if (qiv::json::member_text(*lock, "owner_rule_id") != id.owner_rule_id ||
      qiv::json::member_text(*lock, "rule_event_key") != id.rule_event_key) {
    return nullptr;
  }
  return lock;
}

}  // namespace

// Only the JSON boolean true enables the context; the string "true", the number 1 or a missing
// member all leave the guard and the sync off.
bool _cross_rule_context_enabled(const Json* context) {
  if (!context || !context->is_object()) return false;
  const Json& enabled = qiv::json::member(*context, "enabled");
  return enabled.is_boolean() && enabled.get<bool>();
}

void _cross_rule_owner_lost(std::string_view group_key, std::string_view reason) {
  // An empty key prints as "-". console_safe is applied only to the first line; the second line is
  // fixed text.
  const std::string key = group_key.empty() ? std::string("-") : qiv::text::slice(group_key, 0, 120);
  std::cout << (qiv::console_safe("[CROSS_RULE_OWNER_LOST] group=" + key + "；reason=" + std::string(reason)) +
                "\n[规则保护] 规则执行状态已变化，本次未下注\n")
            << std::flush;
}

ContextIdentity _cross_rule_context_identity(const GameRecord& game, const Json& rule, std::string_view state_key,
                                             const Json* context) {
  ContextIdentity out;
  if (!_cross_rule_context_enabled(context)) return out;
  // The order of `expected` matches `keys`, so the first differing key decides the reason, for
  // example "context_owner_rule_id_mismatch". The report always names the derived group key, not
  // the context's.
  const std::string expected[3] = {cross_rule_group_key(game, rule), qiv::json::text_of(qiv::json::member(rule, "id")),
                                   std::string(state_key)};
  const char* keys[3] = {"group_key", "owner_rule_id", "rule_event_key"};
  std::string actual[3];
  for (int i = 0; i < 3; ++i) {
    actual[i] = stripped(qiv::json::member(*context, keys[i]));
    if (actual[i].empty() || actual[i] != expected[i]) {
      _cross_rule_owner_lost(expected[0], std::string("context_") + keys[i] + "_mismatch");
      out.kind = ContextIdentity::Kind::kMismatch;
      return out;
    }
  }
  out.kind = ContextIdentity::Kind::kIdentity;
  // These are the trimmed context values, which at this point equal the derived ones.
  out.identity = {actual[0], actual[1], actual[2]};
  return out;
}

bool cross_rule_owner_guard(const Json& state, const GameRecord& game, const Json& rule, std::string_view state_key,
                            const Json* context) {
  // A disabled context allows the order without printing anything. A mismatch has already printed
  // its lines, so it just refuses.
  const ContextIdentity ci = _cross_rule_context_identity(game, rule, state_key, context);
  if (ci.kind == ContextIdentity::Kind::kDisabled) return true;
  if (ci.kind == ContextIdentity::Kind::kMismatch) return false;
  const OwnerIdentity& id = ci.identity;
  auto refuse = [&id](const char* reason) {
    _cross_rule_owner_lost(id.group_key, reason);
    return false;
  };
  // The checks run from the map down to the status, so the reason names the first thing that
  // failed. An untrusted status (nullopt) also refuses, with "owner_status_not_protected".
  const Json* map = _cross_rule_lock_map(state);
  if (!map) return refuse("lock_map_malformed");
  const Json* lock = qiv::json::find_member(*map, id.group_key);
  if (!lock) return refuse("lock_missing");
  if (!_valid_cross_rule_lock_record(id.group_key, *lock)) return refuse("lock_malformed");
  if (qiv::json::member_text(*lock, "owner_rule_id") != id.owner_rule_id) return refuse("owner_mismatch");
  if (qiv::json::member_text(*lock, "rule_event_key") != id.rule_event_key) return refuse("rule_event_key_mismatch");
  if (!cross_rule_lock_allows(state, id.group_key, id.owner_rule_id, id.rule_event_key)) {
    return refuse("owner_not_allowed");
  }
  const std::optional<std::string> status = _cross_rule_lock_effective_status(state, id.group_key, *lock);
  if (status && status_in(_CROSS_RULE_LOCK_PROTECTED_EVENT_STATUSES, *status)) return true;
  return refuse("owner_status_not_protected");
}

bool _sync_cross_rule_lock_after_execution(Json& state, const GameRecord& game, const Json& rule,
                                           std::string_view state_key, const Json* context, bool completed) {
  if (!_cross_rule_context_enabled(context)) return false;
  const ContextIdentity ci = _cross_rule_context_identity(game, rule, state_key, context);
  // A mismatch has already printed, and it never releases anything.
  if (ci.kind != ContextIdentity::Kind::kIdentity) return false;
  const OwnerIdentity& id = ci.identity;
  const Json* lock = own_lock(state, id);
  if (!lock) return false;
  const std::optional<std::string> status = _cross_rule_lock_effective_status(state, id.group_key, *lock);
  // An untrusted status (nullopt) is not "PENDING", so it only reaches the release when
  // `completed` is true, and then with safe_no_submit false.
  const bool pending = status == "PENDING";
  if (!completed) {
    // After a failure only an owner that surely sent nothing lets the group go.
    const Json& attempt = qiv::json::member(event_entry(state, id.rule_event_key), "pending_attempt");
    if (!pending || !attempt.is_null()) return false;
  }
  // `pending` becomes safe_no_submit. A completed run still "PENDING" lets the group go; otherwise
  // the release goes ahead only when the owner's event is finished.
  return release_cross_rule_lock_if_safe(state, id.group_key, id.owner_rule_id, id.rule_event_key, pending);
}

std::function<ExecuteMarketFn> _with_cross_rule_lock_sync(std::function<ExecuteMarketFn> func) {
  return [func = std::move(func)](WebSocket& ws, PendingEventQueue* pending, Json& state, const GameRecord& game,
                                  const Json& rule, const Json& verified, const Json* context) {
    // The key is read before the executor runs, because the executor can change the state; the
    // sync then uses the key the run started under.
    const std::string state_key = event_state_key(state, rule, game.gid);
    try {
      func(ws, pending, state, game, rule, verified, context);
    } catch (...) {
      // The sync runs with completed=false before the original exception is rethrown. A normal
      // return reaches the sync with completed=true.
      _sync_cross_rule_lock_after_execution(state, game, rule, state_key, context, false);
      throw;
    }
    _sync_cross_rule_lock_after_execution(state, game, rule, state_key, context, true);
  };
}

}  // namespace qiv_rule_runner_v3_5_auto
